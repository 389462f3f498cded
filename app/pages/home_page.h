#pragma once
// The home shell: the four tabs around the current tab's page stack. Wider than 800 the tab bar
// sits centred in a top bar; narrower it floats above the bottom edge without labels. A back
// request that finds nothing to pop asks twice within a short window before the program leaves.
#include <gtkmm.h>
#include <nlohmann/json.hpp>

#include <array>
#include <optional>

#include "app/pages/navigation_items.h"
#include "app/pages/window_width.h"
#include "platform/core/timer.h"
#include "platform/router/page.h"
#include "platform/router/shell_navigation.h"
#include "platform/widgets/message_bar.h"

namespace korvel {

// One row of tab buttons, named "tab-<id>".
class TabBar : public Gtk::Box {
 public:
  TabBar(ShellNavigation& shell, bool floating);
  void select(int index);
  Gtk::Button& button(int index) { return *_buttons[index]; }

 private:
  // Left and Right move to the neighbouring tab and keep the keyboard focus on the bar.
  bool onKey(GdkEventKey* event, int index);

  ShellNavigation& _shell;
  bool _floating;
  std::array<Gtk::Button*, NavigationItems::items.size()> _buttons{};
  std::array<Gtk::Label*, NavigationItems::items.size()> _labels{};
};

class HomePage : public Page {
 public:
  enum class Layout { TopBar, BottomBar };

  explicit HomePage(ShellNavigation& shell, unsigned leaveWindowMs = 2000);
  ~HomePage() override;

  bool mayLeave() override;

  // Ctrl+1 to Ctrl+4 switch tabs and Ctrl+F opens search with its field focused, wherever the
  // focus is while the shell is shown.
  bool handleShortcut(GdkEventKey* event);

  Layout layout() const { return _layout; }
  static Layout layoutFor(int windowWidth) { return windowWidth > 800 ? Layout::TopBar : Layout::BottomBar; }
  const nlohmann::json& user() const { return _user; }
  ShellNavigation& shell() { return _shell; }

 protected:
  void on_map() override;
  void on_unmap() override;

 private:
  void applyLayout(Layout layout);
  void updateMessageInset();

  ShellNavigation& _shell;
  unsigned _leaveWindowMs;
  nlohmann::json _user;
  Layout _layout = Layout::TopBar;

  Gtk::Overlay _body;
  Gtk::Box _column{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box _topBar{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Box _content{Gtk::ORIENTATION_VERTICAL};
  TabBar _topTabs;
  TabBar _bottomTabs;

  std::optional<gint64> _lastBackRequestUs;
  bool _mayLeave = false;
  Timer _blockAgain;
  WindowWidthWatch _width;
  sigc::connection _indexChanged;
  sigc::connection _shortcuts;
  MessageBarHost::Reservation _messageInset;
};

}  // namespace korvel
