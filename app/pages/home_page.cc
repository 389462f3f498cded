#include "app/pages/home_page.h"

#include "app/engine/app_engine.h"
#include "app/pages/page_style.h"
#include "platform/widgets/message_bar.h"

namespace korvel {
namespace {

constexpr int kTopBarHeight = 94;
constexpr int kTopTabsMaxWidth = 600;
constexpr int kTopTabsHeight = 60;
constexpr int kBottomTabsHeight = 48;
constexpr int kBottomTabsGap = 8;
constexpr int kContentBottomInset = 52;

}  // namespace

TabBar::TabBar(ShellNavigation& shell, bool floating)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4), _floating(floating) {
  set_name(floating ? "bottom-tab-bar" : "top-tab-bar");
  get_style_context()->add_class("korvel-tab-bar");
  if (floating) get_style_context()->add_class("floating");
  set_homogeneous(true);
  for (size_t i = 0; i < NavigationItems::items.size(); ++i) {
    const auto& item = NavigationItems::items[i];
    auto* button = Gtk::manage(new Gtk::Button());
    button->set_name("tab-" + item.id);
    button->set_tooltip_text(item.label);
    button->set_relief(Gtk::RELIEF_NONE);
    button->set_focus_on_click(false);
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    box->set_halign(Gtk::ALIGN_CENTER);
    auto* icon = Gtk::manage(new Gtk::Image());
    icon->set_from_icon_name(item.iconName, Gtk::ICON_SIZE_LARGE_TOOLBAR);
    icon->set_name("tab-icon");
    auto* label = Gtk::manage(new Gtk::Label(item.label));
    label->set_name("tab-label");
    box->pack_start(*icon, false, false);
    box->pack_start(*label, false, false);
    button->add(*box);
    icon->show();
    box->show();
    button->show();
    int index = int(i);
    button->signal_clicked().connect([&shell, index] { shell.goBranch(index); });
    pack_start(*button, true, true);
    _buttons[i] = button;
    _labels[i] = label;
  }
  select(shell.currentIndex());
}

void TabBar::select(int index) {
  for (size_t i = 0; i < _buttons.size(); ++i) {
    bool selected = int(i) == index;
    auto style = _buttons[i]->get_style_context();
    if (selected) style->add_class("selected");
    else style->remove_class("selected");
    // Only the top bar names its tab, and only the selected one.
    _labels[i]->set_visible(!_floating && selected);
  }
}

HomePage::HomePage(ShellNavigation& shell, unsigned leaveWindowMs)
    : _shell(shell),
      _leaveWindowMs(leaveWindowMs),
      _user(AppEngine::instance().pb.authStore().record()),
      _topTabs(shell, false),
      _bottomTabs(shell, true),
      _width(*this, [this](int width) { applyLayout(layoutFor(width)); }) {
  ensurePageStyle();
  set_name("HomePage");

  _topBar.set_name("top-bar");
  _topBar.get_style_context()->add_class("korvel-shell-top-bar");
  _topBar.set_size_request(-1, kTopBarHeight);
  _topTabs.set_halign(Gtk::ALIGN_CENTER);
  _topTabs.set_valign(Gtk::ALIGN_CENTER);
  _topTabs.set_size_request(kTopTabsMaxWidth, kTopTabsHeight);
  _topBar.set_center_widget(_topTabs);

  _content.set_name("tab-content");
  _content.set_margin_bottom(kContentBottomInset);
  _content.pack_start(shell, true, true);

  _column.pack_start(_topBar, false, false);
  _column.pack_start(_content, true, true);

  _bottomTabs.set_halign(Gtk::ALIGN_CENTER);
  _bottomTabs.set_valign(Gtk::ALIGN_END);
  _bottomTabs.set_margin_bottom(kBottomTabsGap);
  _bottomTabs.set_size_request(-1, kBottomTabsHeight);

  _body.add(_column);
  _body.add_overlay(_bottomTabs);
  pack_start(_body, true, true);
  _body.show();
  _column.show();
  _content.show();
  shell.show();
  _indexChanged = shell.signalIndexChanged().connect([this](int index) {
    _topTabs.select(index);
    _bottomTabs.select(index);
  });

  // Until the first allocation tells the real width, lay out for the window as it is now.
  int width = windowWidthOf(shell);
  applyLayout(layoutFor(width > 1 ? width : 1280));
}

HomePage::~HomePage() { _indexChanged.disconnect(); }

void HomePage::applyLayout(Layout layout) {
  _layout = layout;
  bool top = layout == Layout::TopBar;
  _topBar.set_visible(top);
  _topTabs.set_visible(top);
  _bottomTabs.set_visible(!top);
}

bool HomePage::mayLeave() {
  // Leaving is allowed only while the window opened by an earlier request is still open.
  bool leave = _mayLeave;
  gint64 now = g_get_monotonic_time();
  if (_lastBackRequestUs && now - *_lastBackRequestUs <= gint64(_leaveWindowMs) * 1000) return leave;
  _lastBackRequestUs = now;
  showMessage(*this, Message("Tap back again to leave", _leaveWindowMs));
  _mayLeave = true;
  _blockAgain.start(_leaveWindowMs, [this] { _mayLeave = false; });
  return leave;
}

}  // namespace korvel
