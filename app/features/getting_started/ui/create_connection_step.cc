/*
 * Puts the add-on list held by the state object on screen and turns clicks, keys and drags into
 * calls on that state. The state answers through its change signal, and render() then copies it
 * into the widgets, leaving the list rows to an idle callback. Pressing "Next" runs checks, an
 * optional warning, the save and finally the saved signal. The coroutines started with spawn() can
 * outlast the widget, so after a co_await they test an alive watch before touching members.
 */
#include "app/features/getting_started/ui/create_connection_step.h"

#include <algorithm>

#include "app/features/getting_started/ui/addon_card.h"
#include "app/features/getting_started/ui/connection_screens_style.h"
#include "platform/widgets/dialog.h"
#include "platform/widgets/focus_order.h"
#include "platform/http/web_url.h"
#include "platform/widgets/message_bar.h"

namespace korvel {

namespace {
constexpr const char* kExampleAddress = "https://example-addon.strem.io/manifest.json";
}

CreateConnectionStep::CreateConnectionStep(std::unique_ptr<CreateConnectionState> state)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8), _state(std::move(state)), _name("Connection Name"), _address(kExampleAddress) {
  ensureConnectionScreensStyle();
  set_name("CreateConnectionStep");

  _nameLabel.set_text("Connection Name");
  _nameLabel.set_xalign(0);
  _nameLabel.set_mnemonic_widget(_name.entry());
  _name.setText("Stremio Addons");
  _name.setValidator([](const std::string& text) -> std::optional<std::string> {
    if (text.empty()) return std::string("Please enter a connection name");
    return std::nullopt;
  });

  _addressLabel.set_text("Addon URL");
  _addressLabel.set_xalign(0);
  _addressLabel.set_mnemonic_widget(_address.entry());
  _address.entry().set_name("Addon URL");
  _address.setValidator([](const std::string& text) { return addressProblem(text); });
  _address.entry().signal_activate().connect([this] { spawn(addTyped()); });
  _add.set_label("+");
  _add.set_name("Add addon");
  _add.set_tooltip_text("Add this addon");
  _add.get_accessible()->set_name("Add addon");
  _add.set_valign(Gtk::ALIGN_START);
  _add.signal_clicked().connect([this] { spawn(addTyped()); });
  _addressRow.pack_start(_address, true, true);
  _addressRow.pack_start(_add, false, false);
  // GTK orders Tab by each child's vertical centre; the field's error line below its entry puts
  // the field's centre under the button's, which would send Tab to "+" before the address.
  setFocusOrder(_addressRow, {&_address, &_add});
  // next() validates this form, so text that addressProblem() refuses in the address field holds
  // back "Next" just as a missing name does.
  _form.add(_name);
  _form.add(_address);

  _chips.set_name("suggestions");
  for (const auto& d : defaultAddons()) {
    auto chip = std::make_unique<Chip>(d.name, Chip::Kind::Suggestion);
    chip->set_tooltip_text("Add " + d.name + " (" + d.url + ")");
    // The handler keeps its own copy of the address, since `d` is only a reference for this turn
    // of the loop.
    std::string url = d.url;
    chip->signal_clicked().connect([this, url] { spawn(addSuggested(url)); });
    _chips.pack_start(*chip, false, false);
    _chipWidgets.push_back(std::move(chip));
  }
  _chips.set_halign(Gtk::ALIGN_START);

  _spinner.set_name("step-spinner");
  _spinner.set_halign(Gtk::ALIGN_START);
  _error.set_name("error-message");
  _error.set_xalign(0);
  _error.set_line_wrap(true);
  _error.set_selectable(true);
  _error.get_style_context()->add_class("korvel-error-text");
  _configure.set_name("Configure");
  _configure.set_halign(Gtk::ALIGN_START);
  _configure.signal_clicked().connect([this] {
    const auto& page = _state->configurePage();
    // The page is read at click time, because the state may have changed since the button was
    // shown. Anything but a web address is dropped silently.
    if (!page || !isWebUrl(*page)) return;
    // In the desktop's browser: the page is the add-on's own, with its own forms.
    GError* error = nullptr;
    // GTK returns the topmost widget even when it is not a window, hence the type check below; a
    // null parent is accepted.
    auto* top = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(gobj())));
    if (!gtk_show_uri_on_window(GTK_IS_WINDOW(top) ? top : nullptr, page->c_str(), GDK_CURRENT_TIME, &error)) {
      showMessage(*this, Message(std::string("Could not open the page: ") + (error ? error->message : ""), 4000,
                                 MessageKind::Error));
      g_clear_error(&error);
    }
  });
  _heading.set_text("Added Addons:");
  _heading.set_name("added-addons");
  _heading.set_xalign(0);
  _heading.get_style_context()->add_class("korvel-section-heading");
  _list.set_name("addon-list");
  // `to` names a gap counted before the move, so taking the row out shifts later gaps down by one.
  // Moving 1 to gap 3 lands at index 2; moving 3 to gap 1 lands at index 1.
  _list.signalReorder().connect([this](int from, int to) {
    _state->move(size_t(from), size_t(to));
    // Keep the keyboard on the moved add-on once its row is rebuilt.
    int at = from < to ? to - 1 : to;
    // This one-shot idle is not disconnected by the destructor, so the watch has to stop it once
    // the step is gone.
    auto watch = _alive.watch();
    Glib::signal_idle().connect_once([this, at, watch] {
      if (!watch) return;
      // Rebuilding here makes the new row exist before it is focused, whichever idle runs first.
      // The rebuild queued by render() then finds the same signature and leaves the focus alone.
      rebuildList();
      if (auto* row = _list.get_row_at_index(at)) row->grab_focus();
    });
  });
  _next.get_style_context()->add_class("suggested-action");
  _next.set_halign(Gtk::ALIGN_END);
  _next.set_size_request(140, -1);
  _next.signal_clicked().connect([this] { spawn(next()); });

  _content.pack_start(_nameLabel, false, false);
  _content.pack_start(_name, false, false);
  _content.pack_start(_addressLabel, false, false);
  _content.pack_start(_addressRow, false, false);
  _content.pack_start(_chips, false, false);
  _content.pack_start(_spinner, false, false);
  _content.pack_start(_error, false, false);
  _content.pack_start(_configure, false, false);
  _content.pack_start(_heading, false, false);
  _content.pack_start(_list, false, false);
  // The fields and cards scroll; "Next" stays in sight below them.
  _scroll.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _scroll.set_min_content_height(160);
  _scroll.add(_content);
  // Lets the container scroll a field or row into view when the keyboard reaches it.
  _content.set_focus_vadjustment(_scroll.get_vadjustment());
  pack_start(_scroll, true, true);
  pack_start(_next, false, false);
  // Must come before render(), which hides the error, heading and other parts that show_all()
  // would reveal again.
  show_all();

  _state->signalChanged().connect([this] { render(); });
  _state->signalTitleLoaded().connect([this](const std::string& title) { _name.setText(title); });
  _state->signalMessage().connect([this](const std::string& text) { showMessage(*this, Message(text, 4000)); });
  render();
  // Started last, when the handlers above are connected, so no signal it causes is missed.
  _state->start();
}

void CreateConnectionStep::setGrowsWithContent(bool grows) { _scroll.set_propagate_natural_height(grows); }

Chip* CreateConnectionStep::suggestion(const std::string& name) {
  for (auto& c : _chipWidgets)
    if (c->get_name() == name) return c.get();
  return nullptr;
}

void CreateConnectionStep::render() {
  bool busy = _state->busy();
  _spinner.set_visible(busy || _state->loadingExisting());
  if (busy || _state->loadingExisting()) _spinner.start();
  else _spinner.stop();
  _error.set_text(_state->error());
  _error.set_visible(!_state->error().empty());
  _configure.set_visible(_state->configurePage().has_value());
  bool any = !_state->entries().empty();
  _heading.set_visible(any);
  _list.set_visible(any);
  // Adding depends on `busy` alone, whereas "Next" also waits until the stored connection has been
  // read.
  _add.set_sensitive(!busy);
  for (auto& c : _chipWidgets) c->set_sensitive(!busy);
  _list.setReorderEnabled(!busy);
  // Uses canPress() rather than canSave(): with an empty list the button stays live, so that
  // pressing it can explain what is lacking.
  _next.set_sensitive(_state->canPress());
  // Rows are rebuilt from the main loop: a change may come from a button or key of a row itself.
  if (!_rebuild.connected())
    _rebuild = Glib::signal_idle().connect([this] {
      rebuildList();
      // Returning false ends the idle source, so connected() turns false and a later render() can
      // queue again. Several renders before the idle runs share one rebuild.
      return false;
    });
}

// The queued idle holds a bare `this`, so it must not run after destruction.
CreateConnectionStep::~CreateConnectionStep() { _rebuild.disconnect(); }

void CreateConnectionStep::rebuildList() {
  const auto& entries = _state->entries();
  // The list is rebuilt only when the entries changed, so focus and drags survive other updates.
  std::string signature;
  // Address, failure mark and order make up the signature: a good "a" followed by a failed "b"
  // gives "a\n\nb\n!\n". The initial "\x01" differs from the empty list's signature, so the first
  // call gets past the comparison.
  for (const auto& e : entries) signature += e.url + '\n' + (e.failed() ? "!" : "") + '\n';
  if (signature == _shownSignature) return;
  _shownSignature = signature;
  _list.clearRows();
  for (size_t i = 0; i < entries.size(); ++i) {
    auto* card = Gtk::manage(new AddonCard(entries[i]));
    std::string url = entries[i].url;
    // The entry is looked up by address when clicked, because an index taken at build time could
    // be out of date after a move or removal.
    card->removeButton().signal_clicked().connect([this, url, card] {
      const auto& now = _state->entries();
      for (size_t k = 0; k < now.size(); ++k)
        if (now[k].url == url) {
          // Noted before the removal, and only if the keyboard was on this button, so that focus
          // elsewhere is not pulled away.
          if (card->removeButton().is_focus()) _focusAfterRemove = int(k);
          return _state->remove(k);
        }
    });
    auto& row = _list.addRow(*card);
    row.set_can_focus(true);
    row.set_tooltip_text("Drag, or Alt+Up / Alt+Down, to change the order");
  }
  // The focused card went with its remove button: the keyboard moves to the one now in its place,
  // or to the address field when none is left.
  if (_focusAfterRemove >= 0) {
    // Removing index 2 of three entries gives min(2, 1) = 1, the new last row. Removing the only
    // entry gives min(0, -1) = -1, which selects the address field.
    int at = std::min(_focusAfterRemove, int(entries.size()) - 1);
    _focusAfterRemove = -1;
    if (auto* row = at >= 0 ? _list.get_row_at_index(at) : nullptr) row->grab_focus();
    else _address.entry().grab_focus();
  }
}

Task<void> CreateConnectionStep::addTyped() {
  auto watch = _alive.watch();
  std::string text = _address.text();
  bool added = co_await _state->addAddon(text);
  // A refused address stays in the field for correction. `watch` is tested first because `this`
  // may be gone.
  if (watch && added) _address.setText("");
}

Task<void> CreateConnectionStep::addSuggested(std::string url) {
  co_await _state->addAddon(url);
}

// Gives true only for "CONTINUE ANYWAY"; a dialog that ends without an answer counts as a refusal.
Task<bool> CreateConnectionStep::confirmMissing(CreateConnectionState::Missing missing) {
  auto dialog = std::make_unique<DialogPage>("Warning!");
  dialog->set_name("Warning!");
  auto add = [&](const std::string& text, bool red) {
    auto* l = Gtk::manage(new Gtk::Label(text));
    l->set_xalign(0);
    l->set_line_wrap(true);
    l->set_max_width_chars(48);
    if (red) l->get_style_context()->add_class("korvel-error-text");
    dialog->content().pack_start(*l, false, false);
    l->show();
  };
  add("You are missing the following addons:", false);
  if (missing.meta) add("🔴 Meta Addon", false);
  if (missing.stream) add("🔴 Streaming Addon", false);
  add("Continuing without these addons may limit functionality. Are you sure you want to proceed?", true);
  dialog->addCloseAction("CONTINUE ANYWAY", true);
  dialog->addCloseAction("ADD ADDON", false);
  auto answer = co_await showDialog<bool>(*this, std::move(dialog));
  co_return answer.value_or(false);
}

Task<void> CreateConnectionStep::next() {
  // The order matters: a press while work is out is ignored without a word, an empty list gets its
  // message next, and only then are the fields validated.
  if (!_state->canPress() || !_state->checkReady() || !_form.validate()) co_return;
  auto watch = _alive.watch();
  auto missing = _state->missingResources();
  if (missing.any()) {
    bool go = co_await confirmMissing(missing);
    if (!watch || !go) co_return;
  }
  _next.setBusy(true);
  auto saved = co_await _state->save(_name.text());
  if (!watch) co_return;
  _next.setBusy(false);
  // The state decides again whether the button is usable, as other work may still be out when the
  // save ends.
  _next.set_sensitive(_state->canPress());
  if (saved) _saved.emit(*saved);
}

}  // namespace korvel
