/*
 * Puts two tab bars around one ShellNavigation and shows the one that suits the window's width. A
 * click or key calls goBranch on the shell; the shell's index signal then restyles both bars, so
 * the hidden one is right when the layout changes. While the page is mapped it listens for
 * shortcuts on the top-level window and, with the floating bar, reserves room for it below the
 * messages. Back requests are held off by mayLeave, which pairs a timestamp with a timer.
 */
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
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4), _shell(shell), _floating(floating) {
  set_name(floating ? "bottom-tab-bar" : "top-tab-bar");
  get_style_context()->add_class("korvel-tab-bar");
  if (floating) get_style_context()->add_class("floating");
  set_homogeneous(true);
  for (size_t i = 0; i < NavigationItems::items.size(); ++i) {
    const auto& item = NavigationItems::items[i];
    auto* button = Gtk::manage(new Gtk::Button());
    button->set_name("tab-" + item.id);
    button->set_tooltip_text(item.label);
    // The narrow bar shows icons only; screen readers still need the tab's name.
    button->get_accessible()->set_name(item.label);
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
    // Shown one by one, leaving out the label, whose visibility select decides.
    icon->show();
    box->show();
    button->show();
    int index = int(i);
    button->signal_clicked().connect([&shell, index] { shell.goBranch(index); });
    // The false argument runs onKey ahead of the button's own key handling. Returning true ends
    // the event, so GTK does not also move the focus for the same arrow.
    button->signal_key_press_event().connect([this, index](GdkEventKey* e) { return onKey(e, index); }, false);
    pack_start(*button, true, true);
    _buttons[i] = button;
    _labels[i] = label;
  }
  select(shell.currentIndex());
}

bool TabBar::onKey(GdkEventKey* event, int index) {
  // The mask leaves out Caps Lock and Num Lock, so they do not disable the arrows.
  auto mods = event->state & gtk_accelerator_get_default_mod_mask();
  if (mods) return false;
  int step = 0;
  if (event->keyval == GDK_KEY_Left || event->keyval == GDK_KEY_KP_Left) step = -1;
  if (event->keyval == GDK_KEY_Right || event->keyval == GDK_KEY_KP_Right) step = 1;
  if (!step) return false;
  int count = int(_buttons.size());
  // Adding count keeps the sum from going negative and wraps both ends: with four tabs, Left from
  // 0 gives 3 and Right from 3 gives 0.
  int next = (index + step + count) % count;
  _shell.goBranch(next);
  _buttons[next]->grab_focus();
  return true;
}

// Changes only the look; it never calls the shell, so the index signal can call it without a loop.
// An index outside the range leaves no tab selected.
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

// The user record is copied here, so later changes in the auth store do not show in user().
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
  // Shown singly rather than with show_all, which would reveal both tab bars; applyLayout decides
  // about those.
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
  // GTK reports a width of 1 before the first allocation, so 1 or less counts as unknown and 1280
  // picks the top bar.
  applyLayout(layoutFor(width > 1 ? width : 1280));
}

HomePage::~HomePage() {
  // Both handlers capture this page, while the shell and the window may outlive it.
  _indexChanged.disconnect();
  _shortcuts.disconnect();
}

void HomePage::applyLayout(Layout layout) {
  // Stored first, because updateMessageInset reads it.
  _layout = layout;
  bool top = layout == Layout::TopBar;
  _topBar.set_visible(top);
  _topTabs.set_visible(top);
  _bottomTabs.set_visible(!top);
  updateMessageInset();
}

// Depends on both the layout and the mapped state, so it runs again when either changes.
void HomePage::updateMessageInset() {
  bool floating = _layout == Layout::BottomBar && get_mapped();
  if (!floating) {
    _messageInset.release();
    return;
  }
  // Reserves 48 + 8 = 56, the bar's height plus the gap below it.
  if (auto* host = MessageBarHost::of(*this)) _messageInset = host->reserveBottom(kBottomTabsHeight + kBottomTabsGap);
}

void HomePage::on_map() {
  // The base call marks the widget as mapped, which updateMessageInset checks.
  Page::on_map();
  updateMessageInset();
  // Dropping the earlier connection keeps a repeated map from handling each key twice, and lets
  // the page follow a new top-level window.
  _shortcuts.disconnect();
  if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel()))
    _shortcuts = window->signal_key_press_event().connect([this](GdkEventKey* e) { return handleShortcut(e); },
                                                          false);
}

void HomePage::on_unmap() {
  _shortcuts.disconnect();
  // Released directly: the page still counts as mapped until the base call, so updateMessageInset
  // could reserve the room again.
  _messageInset.release();
  Page::on_unmap();
}

namespace {
// Searches depth first, in child order. is_visible also looks at the ancestors, so an entry inside
// a hidden parent is passed over.
Gtk::Entry* firstEntry(Gtk::Widget& root) {
  if (auto* entry = dynamic_cast<Gtk::Entry*>(&root); entry && entry->is_visible()) return entry;
  if (auto* container = dynamic_cast<Gtk::Container*>(&root))
    for (auto* child : container->get_children())
      if (auto* found = firstEntry(*child)) return found;
  return nullptr;
}
}  // namespace

bool HomePage::handleShortcut(GdkEventKey* event) {
  if (!get_mapped()) return false;
  auto mods = event->state & gtk_accelerator_get_default_mod_mask();
  // Control must be the only modifier: Ctrl+Shift+1 is left to other handlers.
  if (mods != GDK_CONTROL_MASK) return false;
  int count = int(NavigationItems::items.size());
  guint key = event->keyval;
  // With four tabs, Ctrl+1 to Ctrl+4 give the indices 0 to 3, and Ctrl+5 passes through.
  if (key >= GDK_KEY_1 && key < GDK_KEY_1 + guint(count)) {
    _shell.goBranch(int(key - GDK_KEY_1));
    return true;
  }
  if (key >= GDK_KEY_KP_1 && key < GDK_KEY_KP_1 + guint(count)) {
    _shell.goBranch(int(key - GDK_KEY_KP_1));
    return true;
  }
  // Caps Lock turns the key into a capital F without counting as a modifier, so both forms are
  // accepted.
  if (key == GDK_KEY_f || key == GDK_KEY_F) {
    // A position in NavigationItems::items, so it must follow any reordering there.
    constexpr int kSearchTab = 1;
    _shell.goBranch(kSearchTab);
    // Read after goBranch, so that the search starts in the tab just opened. Without an entry the
    // tab still changes and the key is used up.
    if (auto* shown = _shell.get_visible_child())
      if (auto* entry = firstEntry(*shown)) entry->grab_focus();
    return true;
  }
  return false;
}

bool HomePage::mayLeave() {
  // Leaving is allowed only while the window opened by an earlier request is still open.
  bool leave = _mayLeave;
  gint64 now = g_get_monotonic_time();
  // With a window of 2000 ms, a first request at 0 is refused and a second at 1500 ms (1500000 µs
  // against 2000000) is allowed. One at 2500 ms falls through and opens a new window.
  if (_lastBackRequestUs && now - *_lastBackRequestUs <= gint64(_leaveWindowMs) * 1000) return leave;
  _lastBackRequestUs = now;
  showMessage(*this, Message("Tap back again to leave", _leaveWindowMs));
  // Set after leave was read, so the request that opens the window does not itself get permission.
  _mayLeave = true;
  _blockAgain.start(_leaveWindowMs, [this] { _mayLeave = false; });
  return leave;
}

}  // namespace korvel
