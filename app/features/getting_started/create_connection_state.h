#pragma once
// Step 1 of the wizard: the ordered add-on list of a "stremio_addons" connection, checked against
// each add-on's manifest, saved as the user's connection (created once, updated after). No GTK.
#include <sigc++/sigc++.h>

#include <optional>
#include <string>
#include <vector>

#include "app/engine/connection.h"
#include "app/features/getting_started/addon_entry.h"
#include "platform/core/alive.h"
#include "platform/core/cancel_scope.h"
#include "platform/core/task.h"

namespace korvel {

class HttpClient;
class PocketBaseClient;

class CreateConnectionState {
 public:
  static constexpr const char* kMustBeConfigured = "This add-on must be configured first";

  // An add-on that has not answered within `manifestTimeoutMs` counts as failed.
  CreateConnectionState(PocketBaseClient& pb, HttpClient& http, unsigned manifestTimeoutMs = 20000);

  // Reads the user's existing connection once, if any, so that saving updates it.
  void start();

  const std::vector<AddonEntry>& entries() const { return _entries; }
  bool busy() const { return _busy; }
  bool loadingExisting() const { return _loadingExisting; }
  const std::string& error() const { return _error; }
  // The configuration page ("…/configure") of an add-on that was refused because it must be
  // configured first; none otherwise.
  const std::optional<std::string>& configurePage() const { return _configurePage; }
  // The id of the stored connection being edited; empty while creating.
  const std::string& editedId() const { return _editedId; }
  // "Next" may be pressed: something to save, and nothing still out.
  bool canSave() const { return !_entries.empty() && !_busy && !_loadingExisting; }
  // "Next" may be pressed: nothing still out (with no add-on it says why instead of saving).
  bool canPress() const { return !_busy && !_loadingExisting; }
  // Before a save: false, with the message "Add at least one add-on", when there is none.
  bool checkReady();

  // Checks, fetches and appends one address; true when it was added. Ignored while busy.
  Task<bool> addAddon(std::string address);
  void remove(size_t index);
  // Dragging entry `from` to the gap before `to` (to == size: the end).
  void move(size_t from, size_t to);

  struct Missing {
    bool meta = false, stream = false;
    bool any() const { return meta || stream; }
  };
  Missing missingResources() const;

  // Creates or updates the connection named `title`; the saved connection as the next step takes
  // it, or nothing when it failed (the error says why) or another save is out.
  Task<std::optional<Connection>> save(std::string title);

  sigc::signal<void()>& signalChanged() { return _changed; }
  // The stored connection's title, once read.
  sigc::signal<void(std::string)>& signalTitleLoaded() { return _titleLoaded; }
  sigc::signal<void(std::string)>& signalMessage() { return _message; }

 private:
  Task<void> loadExisting();
  Task<AddonEntry> fetchEntry(std::string url);
  void setBusy(bool busy);
  void setError(std::string error);

  PocketBaseClient& _pb;
  HttpClient& _http;
  unsigned _manifestTimeoutMs;
  std::vector<AddonEntry> _entries;
  bool _busy = false;
  bool _loadingExisting = false;
  bool _started = false;
  std::string _error;
  std::optional<std::string> _configurePage;
  std::string _editedId;
  sigc::signal<void()> _changed;
  sigc::signal<void(std::string)> _titleLoaded;
  sigc::signal<void(std::string)> _message;
  Alive _alive;
  CancelScope _scope;
};

}  // namespace korvel
