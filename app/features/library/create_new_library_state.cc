/*
 * Holds the choices for a new library and saves them as one record. Folder changes are re-emitted
 * through the form's own signal, so a view can follow both in one place. save() checks the
 * choices, creates the record, and then emits either an error message or a success message
 * followed by the created signal.
 */
#include "app/features/library/create_new_library_state.h"

#include <glib.h>

#include <algorithm>

#include "app/features/library/library_writer.h"

namespace korvel {

namespace {
std::string lower(const std::string& s) {
  gchar* l = g_utf8_strdown(s.c_str(), -1);
  std::string out = l;
  g_free(l);
  return out;
}
}  // namespace

// The listing is given _connection because the parameter has already been moved from. The signal
// is connected before load(), so changes reported during loading are passed on.
CreateNewLibraryState::CreateNewLibraryState(Connection connection, PocketBaseClient& pb, HttpClient& http)
    : _connection(std::move(connection)), _pb(pb), _folders(_connection, pb, http, "{}") {
  _folders.signalChanged().connect([this] { _changed.emit(); });
  _folders.load();
}

const std::vector<std::string>& CreateNewLibraryState::contentTypes() {
  static const std::vector<std::string> types = {"Document", "Video", "Audio", "Photo"};
  return types;
}

void CreateNewLibraryState::toggleType(const std::string& shownName) {
  // Stored and compared in lower case: "Video" adds "video", and a second call removes it.
  std::string t = lower(shownName);
  auto it = std::find(_types.begin(), _types.end(), t);
  if (it != _types.end()) _types.erase(it);
  else _types.push_back(t);
  _changed.emit();
}

bool CreateNewLibraryState::typeChosen(const std::string& shownName) const {
  return std::find(_types.begin(), _types.end(), lower(shownName)) != _types.end();
}

void CreateNewLibraryState::setIcon(unsigned codePoint) {
  _icon = codePoint;
  _changed.emit();
}

Task<void> CreateNewLibraryState::save(std::string name) {
  if (_busy) co_return;
  if (_types.empty()) {
    _message.emit("Select at-least one type");
    co_return;
  }
  if (_folders.selection().selected().empty()) {
    _message.emit("Folder is required");
    co_return;
  }
  NewLibrary library;
  library.title = name;
  library.icon = std::to_string(_icon);
  library.types = _types;
  for (const auto& f : _folders.selection().selected()) library.config.push_back(f.config);
  library.connection = _connection.id;
  auto watch = _alive.watch();
  _busy = true;
  _changed.emit();
  std::string failure;
  try {
    co_await createLibraryRecord(_pb, std::move(library));
  } catch (...) {
    failure = backendFailureText(std::current_exception());
  }
  // This object may be gone after the wait; then no member may be touched, even though the record
  // may have been created.
  if (!watch) co_return;
  _busy = false;
  _changed.emit();
  if (!failure.empty()) {
    _message.emit("Error " + failure);
    co_return;
  }
  _message.emit("Library \"" + name + "\" created");
  _created.emit();
}

}  // namespace korvel
