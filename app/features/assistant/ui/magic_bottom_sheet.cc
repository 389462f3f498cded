/*
 * Shows the assistant's actions and closes with the chosen one and its pages. The constructor puts
 * all the views into one stack, then shows the setup view if there is an answer source that isn't
 * configured, or else spawns load(). load() fills _actions and the list in the same order, so the
 * row index that a tap passes to choose() also picks the action. Both coroutines hold a watch on
 * _alive, since the sheet can go away while they wait.
 */
#include "app/features/assistant/ui/magic_bottom_sheet.h"

#include "app/features/assistant/ui/magic_page_selector_bottom_sheet.h"
#include "platform/backend/failure_message.h"
#include "platform/widgets/bottom_sheet.h"

namespace korvel {

MagicBottomSheet::MagicBottomSheet(AssistantServices services, int currentPage, int pageCount)
    : _services(std::move(services)), _current(currentPage), _count(pageCount),
      _bar("AI Actions", ViewerAppBar::Leading::Close) {
  set_name("MagicBottomSheet");
  set_orientation(Gtk::ORIENTATION_VERTICAL);
  _spinner.set_size_request(32, 32);
  _spinner.set_halign(Gtk::ALIGN_CENTER);
  _spinner.set_valign(Gtk::ALIGN_CENTER);
  _spinner.start();
  _error.set_name("actions-error");
  _error.set_line_wrap(true);
  _list.set_selection_mode(Gtk::SELECTION_NONE);
  _list.set_activate_on_single_click(true);
  _list.signal_row_activated().connect([this](Gtk::ListBoxRow* r) { spawn(choose(r->get_index())); });
  _scroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _scroller.add(_list);
  _scroller.set_vexpand(true);
  _listPage.pack_start(_bar, false, false);
  _listPage.pack_start(_scroller, true, true);
  _stack.add(_spinner, "loading");
  _stack.add(_error, "error");
  _stack.add(_listPage, "list");
  _setupText.set_name("setup-text");
  _setupText.set_line_wrap(true);
  _setupButton.set_name("Open Assistant settings");
  _setupButton.set_halign(Gtk::ALIGN_CENTER);
  _setupButton.get_style_context()->add_class("suggested-action");
  _setupButton.signal_clicked().connect([this] {
    // Copied out first, because the sheet may be gone once close() has run and its members can't
    // be read then.
    auto open = _services.openSetup;
    close();
    if (open) open();
  });
  _setup.set_valign(Gtk::ALIGN_CENTER);
  _setup.pack_start(_setupText, false, false);
  _setup.pack_start(_setupButton, false, false);
  _stack.add(_setup, "setup");
  _stack.set_vexpand(true);
  _stack.set_size_request(-1, 360);
  pack_start(_stack, true, true);
  // Comes before the choices below: a Gtk::Stack switches only to a visible child, and a later
  // show_all() would bring back a setup button hidden for want of openSetup.
  show_all();
  if (_services.answers && !_services.answers->configured()) {
    _setupButton.set_visible(bool(_services.openSetup));
    _stack.set_visible_child("setup");
    return;
  }
  _stack.set_visible_child("loading");
  spawn(load());
}

MagicBottomSheet::~MagicBottomSheet() {
  // Dead before the cancel, so load() can't touch the widgets if the cancel resumes it.
  _alive.kill();
  _scope.cancel();
}

Task<void> MagicBottomSheet::load() {
  auto watch = _alive.watch();
  std::vector<AiAction> actions;
  try {
    actions = co_await _services.listActions(_scope.token());
  } catch (const OperationCancelled&) {
    co_return;
  } catch (const std::exception&) {
    // The failure may arrive after the sheet has gone, so the label and the stack are touched only
    // if it is still there.
    if (!watch) co_return;
    _error.set_text("Error: " + failureMessage(std::current_exception()));
    _stack.set_visible_child("error");
    co_return;
  }
  if (!watch) co_return;
  _actions = std::move(actions);
  for (const auto& a : _actions) {
    auto* icon = Gtk::manage(new Gtk::Image());
    icon->set_from_icon_name("dialog-question-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
    icon->set_valign(Gtk::ALIGN_START);
    auto* title = Gtk::manage(new Gtk::Label(a.title));
    title->set_xalign(0);
    title->get_style_context()->add_class("korvel-action-title");
    auto* text = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
    text->pack_start(*title, false, false);
    if (!a.description.empty()) {
      auto* d = Gtk::manage(new Gtk::Label(a.description));
      d->set_name("action-description");
      d->set_xalign(0);
      d->set_line_wrap(true);
      // The three-line limit takes effect only on a label that both wraps and ellipsizes, so these
      // settings belong together.
      d->set_lines(3);
      d->set_ellipsize(Pango::ELLIPSIZE_END);
      text->pack_start(*d, false, false);
    }
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
    box->pack_start(*icon, false, false);
    box->pack_start(*text, true, true);
    box->set_margin_start(16);
    box->set_margin_end(16);
    box->set_margin_top(10);
    box->set_margin_bottom(10);
    auto* row = Gtk::manage(new Gtk::ListBoxRow());
    row->set_name("action-row");
    row->add(*box);
    _list.append(*row);
  }
  _list.show_all();
  _stack.set_visible_child("list");
}

Task<void> MagicBottomSheet::choose(int index) {
  // _choosing keeps a second tap from opening another page selector while one is up.
  if (_choosing || index < 0 || index >= static_cast<int>(_actions.size())) co_return;
  auto watch = _alive.watch();
  _choosing = true;
  AiAction action = _actions[index];
  auto pages = co_await showBottomSheet<std::vector<int>>(
      *this, std::make_unique<MagicPageSelectorBottomSheet>(_current, _count));
  if (!watch) co_return;
  _choosing = false;
  // Leaving the selector without a choice closes this sheet as well; the result then carries the
  // action with no pages, and the caller has to check for that.
  close(MagicChoice{action, pages});
}

}  // namespace korvel
