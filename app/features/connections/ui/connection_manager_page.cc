/*
 * Shows one connection's libraries and passes the user's edits to the state. A state change runs
 * render(), which sets visibility and sensitivity and compares a text signature of the libraries
 * with the one last built; a difference queues rebuild() in an idle callback, which makes new
 * rows. The sheets and dialogs run as coroutines that start only when no write is out, and they
 * check a watch on the page before using its state after a wait.
 */
#include "app/features/connections/ui/connection_manager_page.h"

#include "app/engine/base_connection_service.h"
#include "app/features/connections/ui/delete_library_dialog.h"
#include "app/features/connections/ui/edit_library_dialog.h"
#include "app/features/getting_started/ui/connection_screens_style.h"
#include "app/features/library/ui/auto_import_panel.h"
#include "app/features/library/ui/create_new_library_page.h"
#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/focus_order.h"

namespace korvel {

ConnectionManagerPage::ConnectionManagerPage(std::unique_ptr<ConnectionManagerState> state, PocketBaseClient& pb,
                                             HttpClient& http)
    : _state(std::move(state)), _pb(pb), _http(http) {
  ensureConnectionScreensStyle();
  set_name("ConnectionManager");
  set_orientation(Gtk::ORIENTATION_VERTICAL);
  get_style_context()->add_class("korvel-page");
  _back.set_image_from_icon_name("go-previous-symbolic");
  _back.set_name("Back");
  _back.set_tooltip_text("Back");
  _back.get_accessible()->set_name("Back");
  _back.set_relief(Gtk::RELIEF_NONE);
  _back.signal_clicked().connect([this] { close(); });
  _title.set_text("Connection " + _state->connection().title);
  _title.set_name("page-title");
  _title.set_xalign(0);
  _title.set_ellipsize(Pango::ELLIPSIZE_END);
  _title.get_style_context()->add_class("korvel-page-title");
  _autoImport.set_label("Auto Import");
  _autoImport.set_name("Auto Import");
  _autoImport.set_image_from_icon_name("starred-symbolic");
  _autoImport.set_always_show_image(true);
  _autoImport.signal_clicked().connect([this] { spawn(openAutoImport()); });
  _bar.set_margin_start(12);
  _bar.set_margin_end(12);
  _bar.set_margin_top(8);
  _bar.pack_start(_back, false, false);
  _bar.pack_start(_title, true, true);
  _bar.pack_end(_autoImport, false, false);

  _spinner.set_name("libraries-spinner");
  _spinner.set_size_request(32, 32);
  _spinner.set_halign(Gtk::ALIGN_CENTER);
  _error.set_name("error-message");
  _error.set_line_wrap(true);
  _error.set_selectable(true);
  _error.get_style_context()->add_class("korvel-error-text");
  _list.set_name("library-list");
  _list.signalReorder().connect([this](int from, int to) {
    // The id is noted before the move, since an index names another library afterwards: with A, B,
    // C and `from` 1, B is remembered. A negative index turns into a huge size_t and fails the
    // bounds check.
    if (size_t(from) < _state->libraries().size()) _focusId = _state->libraries()[size_t(from)].id;
    spawn(_state->reorder(size_t(from), size_t(to)));
  });
  _column.set_margin_start(8);
  _column.set_margin_end(8);
  _column.set_margin_top(8);
  // The extra space at the bottom lets the last row scroll clear of the add button floating over
  // the corner.
  _column.set_margin_bottom(72);
  _column.set_halign(Gtk::ALIGN_CENTER);
  _column.set_size_request(std::min(800, 760), -1);
  _column.pack_start(_spinner, false, false);
  _column.pack_start(_error, false, false);
  _column.pack_start(_list, false, false);
  _scroll.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _scroll.add(_column);
  _add.set_label("Add new library");
  _add.set_name("Add new library");
  _add.set_image_from_icon_name("list-add-symbolic");
  _add.set_always_show_image(true);
  _add.get_style_context()->add_class("suggested-action");
  _add.get_style_context()->add_class("korvel-fab");
  _add.set_halign(Gtk::ALIGN_END);
  _add.set_valign(Gtk::ALIGN_END);
  _add.set_margin_end(24);
  _add.set_margin_bottom(24);
  _add.signal_clicked().connect([this] { spawn(openCreate()); });
  _body.add(_scroll);
  _body.add_overlay(_add);
  // The floating button sits below the libraries on screen; GTK would visit it before them.
  setFocusOrder(_body, {&_scroll, &_add});
  pack_start(_bar, false, false);
  pack_start(_body, true, true);
  show_all();
  // The first render() comes after show_all(), which would otherwise undo its hiding of the
  // spinner and the error.
  _state->signalChanged().connect([this] { render(); });
  render();
}

// The idle callback captures a bare `this` and must not run once the page is being destroyed.
ConnectionManagerPage::~ConnectionManagerPage() { _rebuild.disconnect(); }

// Returns a copy of the vector, but the cards behind the pointers are replaced by the next
// rebuild().
std::vector<LibraryCard*> ConnectionManagerPage::cards() { return _cards; }

void ConnectionManagerPage::render() {
  auto status = _state->status();
  bool idle = _state->idle();
  _spinner.set_visible(status == ConnectionManagerState::Status::Loading);
  if (_spinner.get_visible()) _spinner.start();
  else _spinner.stop();
  _error.set_visible(status == ConnectionManagerState::Status::Failed);
  _error.set_text("Error: " + _state->error());
  _list.set_visible(status != ConnectionManagerState::Status::Failed);
  _autoImport.set_sensitive(idle);
  _add.set_sensitive(idle);
  _list.setReorderEnabled(idle);
  // The start or end of a write leaves the signature as it is, so the buttons of the existing
  // cards are switched here and not by a rebuild.
  for (auto* c : _cards) {
    c->renameButton().set_sensitive(idle);
    c->deleteButton().set_sensitive(idle);
  }
  std::string signature;
  // Library "a" titled "Films" adds "a", a tab, "Films" and a newline. A rename, a removal and a
  // change of order therefore all give a different signature.
  for (const auto& l : _state->libraries()) signature += l.id + '\t' + l.title + '\n';
  // "\x02" stands for the view without rows during a load. A load that belongs to a reorder keeps
  // the rows instead. `_shownSignature` starts as "\x01", which differs from this and from an
  // empty list's "", so the first render() queues a rebuild.
  if (status == ConnectionManagerState::Status::Loading && !_state->reordering()) signature = "\x02";
  // A rebuild that is already queued reads the newest state when it runs, so it covers this change
  // too.
  if (signature == _shownSignature || _rebuild.connected()) return;
  _rebuild = Glib::signal_idle().connect([this] {
    rebuild();
    return false;
  });
}

void ConnectionManagerPage::rebuild() {
  // This test and the signature built below have to match those in render(); otherwise later state
  // changes would queue rebuilds although nothing had changed.
  bool loading = _state->status() == ConnectionManagerState::Status::Loading && !_state->reordering();
  _list.clearRows();
  _cards.clear();
  std::string signature;
  if (loading) {
    _shownSignature = "\x02";
    return;
  }
  for (const auto& l : _state->libraries()) {
    signature += l.id + '\t' + l.title + '\n';
    auto* card = Gtk::manage(new LibraryCard(l.title));
    // Each handler copies its library, because the state's vector can be replaced while the card
    // is shown.
    card->renameButton().signal_clicked().connect([this, l] { spawn(rename(l)); });
    card->deleteButton().signal_clicked().connect([this, l] { spawn(remove(l)); });
    auto& row = _list.addRow(*card);
    row.set_can_focus(true);
    _cards.push_back(card);
    // The rows are new widgets, so the keyboard focus has to be given back by id. While the
    // reorder is still out the id is kept for the next rebuild; once idle it is dropped, so later
    // rebuilds don't pull the focus back to this row.
    if (!_focusId.empty() && l.id == _focusId) {
      row.grab_focus();
      if (_state->idle()) _focusId.clear();
    }
  }
  // Set before render(), which then finds equal signatures and only applies the current
  // sensitivity to the new cards.
  _shownSignature = signature;
  render();
}

Task<void> ConnectionManagerPage::openAutoImport() {
  if (!_state->idle()) co_return;
  auto watch = _alive.watch();
  auto panel = Gtk::manage(new AutoImportPanel(std::make_unique<AutoImportState>(_state->connection(), _pb, _http)));
  panel->set_margin_start(16);
  panel->set_margin_end(16);
  panel->set_margin_bottom(16);
  auto sheet = std::make_unique<WidgetPage>(panel, "AutoImportSheet");
  co_await showBottomSheet<bool>(*this, std::move(sheet));
  // Reloads however the sheet was closed, as its answer isn't looked at.
  if (watch) _state->reload();
}

Task<void> ConnectionManagerPage::openCreate() {
  if (!_state->idle()) co_return;
  auto watch = _alive.watch();
  auto page = std::make_unique<CreateNewLibraryPage>(
      std::make_unique<CreateNewLibraryState>(_state->connection(), _pb, _http), nullptr);
  // Moving the unique_ptr into the sheet leaves the page object where it is, so this pointer still
  // fits. The handler sits on the signal of the page's own state.
  CreateNewLibraryPage* raw = page.get();
  raw->state().signalCreated().connect([raw] { raw->close(true); });
  SheetOptions options;
  options.fullHeight = true;
  auto created = co_await showBottomSheet<bool>(*this, std::move(page), options);
  // Only an answer of true goes on; a sheet closed without one leaves both lists as they are.
  if (!watch || !created.value_or(false)) co_return;
  // The shared library list is refreshed as well as this page's own, since the two are loaded
  // separately.
  libraryListProvider()->refresh();
  _state->reload();
}

Task<void> ConnectionManagerPage::rename(ManagedLibrary library) {
  if (!_state->idle()) co_return;
  // The page owns the state, so the watch on the page also tells whether this pointer may be used.
  // The dialog's callback tests it on each call.
  ConnectionManagerState* state = _state.get();
  auto watch = _alive.watch();
  auto dialog = std::make_unique<EditLibraryDialog>(library.title, [state, watch, id = library.id](std::string title) {
    // The callback must return a task even when the page is gone, so it gives one that yields
    // false. That lambda captures nothing because its closure is destroyed at the end of the
    // statement, possibly before the coroutine has finished.
    if (!watch) return []() -> Task<bool> { co_return false; }();
    return state->rename(id, std::move(title));
  });
  // The answer is not needed: the page redraws from the state's change signal.
  co_await showDialog<bool>(*this, std::move(dialog));
}

// Works like rename(): the dialog gets a callback with its own copy of the id and performs the
// delete itself, staying open until it is done.
Task<void> ConnectionManagerPage::remove(ManagedLibrary library) {
  if (!_state->idle()) co_return;
  ConnectionManagerState* state = _state.get();
  auto watch = _alive.watch();
  auto dialog = std::make_unique<DeleteLibraryDialog>([state, watch, id = library.id]() {
    if (!watch) return []() -> Task<bool> { co_return false; }();
    return state->remove(id);
  });
  co_await showDialog<bool>(*this, std::move(dialog));
}

}  // namespace korvel
