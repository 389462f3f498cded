/*
 * Shows the bulk import: a spinner or an error while there is no list, a check per catalog, and
 * the import button. Presses go to the state, whose change signal calls render(). That updates the
 * existing widgets at once and, when the listing no longer matches what the checks were built for,
 * schedules rebuild() to replace them. _syncing separates checks set by code from the user's
 * clicks.
 */
#include "app/features/library/ui/auto_import_panel.h"

#include "app/features/getting_started/ui/connection_screens_style.h"
#include "platform/widgets/message_bar.h"

namespace korvel {

AutoImportPanel::AutoImportPanel(std::unique_ptr<AutoImportState> state, std::function<void()> onImported)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8), _state(std::move(state)), _onImported(std::move(onImported)) {
  ensureConnectionScreensStyle();
  set_name("AutoImport");
  _title.set_text("Import Libraries");
  _title.set_name("Import Libraries");
  _title.set_xalign(0);
  _title.get_style_context()->add_class("korvel-section-heading");
  _spinner.set_name("folders-spinner");
  _spinner.set_halign(Gtk::ALIGN_CENTER);
  _spinner.set_size_request(32, 32);
  _error.set_name("error-message");
  _error.set_xalign(0);
  _error.set_line_wrap(true);
  _error.set_selectable(true);
  _error.get_style_context()->add_class("korvel-error-text");
  _rows.set_name("folders");
  _import.get_style_context()->add_class("suggested-action");
  _import.set_halign(Gtk::ALIGN_END);
  _import.set_size_request(140, -1);
  _import.set_tooltip_text("Create one library per chosen catalog");
  _import.signal_clicked().connect([this] { spawn(_state->import()); });
  _saveIcon.set_from_icon_name("document-save-symbolic", Gtk::ICON_SIZE_BUTTON);
  // The icon goes into the button's own box, ahead of the label; if the label's parent is not a
  // box, the cast gives null and the button stays without an icon.
  if (auto* inner = dynamic_cast<Gtk::Box*>(_import.labelWidget().get_parent())) {
    inner->set_spacing(6);
    inner->pack_start(_saveIcon, false, false);
    inner->reorder_child(_saveIcon, 0);
  }
  pack_start(_title, false, false);
  pack_start(_spinner, false, false);
  pack_start(_error, false, false);
  pack_start(_rows, false, false);
  pack_start(_import, false, false);
  show_all();
  _state->signalChanged().connect([this] { render(); });
  _state->signalMessage().connect([this](const std::string& text) { showMessage(*this, Message(text, 4000)); });
  _state->signalImported().connect([this] {
    if (_onImported) _onImported();
  });
  // The state began loading in its constructor, before these handlers were connected, so its
  // present status has to be drawn by hand.
  render();
}

// A pending idle callback holds this panel's pointer and must not run once the panel is gone.
AutoImportPanel::~AutoImportPanel() { _rebuild.disconnect(); }

Gtk::CheckButton* AutoImportPanel::folderCheck(const std::string& title) {
  for (auto* c : _checks)
    if (c->get_label() == title) return c;
  return nullptr;
}

void AutoImportPanel::render() {
  auto& folders = _state->folders();
  bool loading = folders.status() == FolderListing::Status::Loading;
  _spinner.set_visible(loading);
  if (loading) _spinner.start();
  else _spinner.stop();
  bool failed = folders.status() == FolderListing::Status::Failed;
  _error.set_text(failed ? "Error: " + folders.error() : "");
  _error.set_visible(failed);
  _import.setBusy(_state->importing());
  _saveIcon.set_visible(!_state->importing());
  // Stays pressable with no catalog ticked, so that the press brings up the state's message.
  _import.set_sensitive(_state->canPress());
  // Checks follow the selection without being rebuilt, so a click's own check survives it.
  _syncing = true;
  for (auto* c : _checks) {
    std::string key = c->get_data("korvel-key") ? *static_cast<std::string*>(c->get_data("korvel-key")) : "";
    // A changed value emits toggled; without _syncing the handler would flip the choice in the
    // state again.
    c->set_active(folders.selection().isSelected(key));
    c->set_sensitive(!_state->importing());
  }
  _syncing = false;
  // The catalog count stands for the listing and -1 for one that is not loaded: a loaded but empty
  // list is 0, and a restart of loading goes back to -1, which clears the rows.
  int generation = folders.status() == FolderListing::Status::Loaded ? int(folders.selection().folders().size()) : -1;
  // render() can run inside a check's own toggled signal, where deleting that check would destroy
  // it in mid-emission, so the rebuild waits for idle time. Further renders do not queue a second
  // one.
  if (generation != _builtFor && !_rebuild.connected())
    _rebuild = Glib::signal_idle().connect([this] {
      rebuild();
      return false;
    });
}

void AutoImportPanel::rebuild() {
  auto& folders = _state->folders();
  bool loaded = folders.status() == FolderListing::Status::Loaded;
  // Recorded from the listing as it is now, which may have changed since the rebuild was
  // scheduled.
  _builtFor = loaded ? int(folders.selection().folders().size()) : -1;
  // The checks are made with plain new, not managed by the container, so each is deleted by hand
  // after its removal.
  for (auto* c : _checks) _rows.remove(*c), delete c;
  _checks.clear();
  if (!loaded) return;
  for (const auto& f : folders.selection().folders()) {
    auto* check = new Gtk::CheckButton(f.title);
    check->set_name("folder");
    // The check owns this string and frees it when it is destroyed; render() reads it back to look
    // up the selection.
    check->set_data("korvel-key", new std::string(f.key()), [](void* p) { delete static_cast<std::string*>(p); });
    // Set before the handler is connected, so restoring a choice does not toggle it in the state.
    check->set_active(folders.selection().isSelected(f.key()));
    std::string key = f.key();
    check->signal_toggled().connect([this, key] {
      if (!_syncing) _state->folders().toggle(key);
    });
    _rows.pack_start(*check, false, false);
    check->show();
    _checks.push_back(check);
  }
}

}  // namespace korvel
