#pragma once
// "AI Actions": the backend's assistant actions; a tap asks for the pages, then the sheet closes
// with the action and the page choice (which may be nothing). Without an endpoint set up it says
// "Set up the assistant in Settings" with a button that opens that screen.
#include <gtkmm.h>

#include <optional>
#include <vector>

#include "app/features/assistant/assistant_services.h"
#include "app/features/doc_viewer/ui/viewer_app_bar.h"
#include "platform/core/alive.h"
#include "platform/core/cancel_scope.h"
#include "platform/router/page.h"

namespace korvel {

struct MagicChoice {
  AiAction action;
  std::optional<std::vector<int>> pages;
};

class MagicBottomSheet : public Page {
 public:
  MagicBottomSheet(AssistantServices services, int currentPage, int pageCount);
  ~MagicBottomSheet() override;
  const std::vector<AiAction>& actions() const { return _actions; }
  std::string shown() const { return _stack.get_visible_child_name(); }
  Gtk::Button& setupButton() { return _setupButton; }

 private:
  Task<void> load();
  Task<void> choose(int index);

  AssistantServices _services;
  int _current, _count;
  std::vector<AiAction> _actions;
  Gtk::Stack _stack;
  Gtk::Spinner _spinner;
  Gtk::Label _error;
  Gtk::Box _setup{Gtk::ORIENTATION_VERTICAL, 16};
  Gtk::Label _setupText{"Set up the assistant in Settings"};
  Gtk::Button _setupButton{"Open Assistant settings"};
  Gtk::Box _listPage{Gtk::ORIENTATION_VERTICAL};
  ViewerAppBar _bar;
  Gtk::ScrolledWindow _scroller;
  Gtk::ListBox _list;
  bool _choosing = false;
  Alive _alive;
  CancelScope _scope;
};

}  // namespace korvel
