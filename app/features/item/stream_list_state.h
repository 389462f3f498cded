#pragma once
// The stream list's state: an item's streams from every add-on of its connection, appended as the
// add-ons answer, and the add-on the list is narrowed to.
#include <sigc++/sigc++.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/base_connection_service.h"
#include "app/engine/library.h"
#include "platform/core/alive.h"
#include "platform/core/cancel_scope.h"

namespace korvel {

class StreamListState {
 public:
  using LibraryReader = std::function<Task<LibraryRecordResponse>()>;
  enum class Phase { Loading, Listed, Empty, Failed };

  StreamListState(std::shared_ptr<BaseConnectionService> service, LibraryReader readLibraries, std::string library,
                  Meta item, std::optional<std::string> season);
  ~StreamListState();
  StreamListState(const StreamListState&) = delete;
  StreamListState& operator=(const StreamListState&) = delete;

  // Checks the library, then asks every add-on.
  void start();
  // Stops listening and aborts what is still out; later answers are dropped.
  void stop();

  Phase phase() const { return _phase; }
  // Why the list cannot load (a failed or unknown library read).
  const std::string& failure() const { return _failure; }
  // Every add-on has answered or failed.
  bool finished() const { return _finished; }
  // Every stream received, grouped by add-on in the connection's order (an add-on that answers
  // later than one after it still goes above); only ever grows.
  const std::vector<StreamList>& streams() const { return _streams; }
  // Add-ons with streams, in the list's order.
  const std::vector<StreamSource>& addons() const { return _addons; }

  // The add-ons that failed, by name, with their reasons in plain words, in the order they failed.
  struct Failure {
    std::string addon;
    std::string reason;
  };
  const std::vector<Failure>& failures() const { return _failures; }
  // "1 add-on did not answer", "3 add-ons did not answer"; empty while none failed.
  std::string failuresLine() const;
  // One line per failed add-on: "{add-on}: {reason}".
  std::string failureReasons() const;

  const std::optional<std::string>& selectedAddon() const { return _selected; }
  // Choosing the selected add-on again clears the selection.
  void toggleAddon(const std::string& addonId);
  bool shows(const StreamList& entry) const { return !_selected || entry.streamSource.id == *_selected; }

  const Meta& item() const { return _item; }
  const std::optional<std::string>& season() const { return _season; }
  const std::string& library() const { return _library; }
  const std::shared_ptr<BaseConnectionService>& service() const { return _service; }

  // What marks a choice that opens in the browser.
  static constexpr const char* kOpensInBrowser = "Opens in your browser";
  // The row's second line: description, a rule, then the add-on's name; a choice that opens in
  // the browser says so first.
  static std::string subtitleOf(const StreamList& entry);

  // Streams were added at index `from`; those from there on may have moved down.
  sigc::signal<void(size_t from)>& signalAppended() { return _appended; }
  sigc::signal<void()>& signalAddonsChanged() { return _addonsChanged; }
  sigc::signal<void()>& signalPhaseChanged() { return _phaseChanged; }
  sigc::signal<void()>& signalSelectionChanged() { return _selectionChanged; }
  sigc::signal<void()>& signalFailuresChanged() { return _failuresChanged; }

 private:
  Task<void> run(Alive::Watch watch);
  void onStreams(const std::vector<StreamList>* list, std::exception_ptr error);
  void setPhase(Phase phase);

  std::shared_ptr<BaseConnectionService> _service;
  LibraryReader _readLibraries;
  std::string _library;
  Meta _item;
  std::optional<std::string> _season;
  Phase _phase = Phase::Loading;
  std::string _failure;
  bool _finished = false;
  std::vector<StreamList> _streams;
  std::vector<StreamSource> _addons;
  std::vector<Failure> _failures;
  std::optional<std::string> _selected;
  sigc::signal<void(size_t)> _appended;
  sigc::signal<void()> _addonsChanged, _phaseChanged, _selectionChanged, _failuresChanged;
  bool _started = false;
  Alive _alive;
  CancelScope _scope;
};

}  // namespace korvel
