#include "app/features/item/stream_list_state.h"

#include <glib.h>

#include <algorithm>

#include "app/features/connection/addon_failure.h"
#include "app/features/connection/stremio_connection_service.h"
#include "app/utils/ascii_trim.h"
#include "platform/backend/failure_message.h"
#include "platform/state/async_value.h"
#include "platform/core/log.h"

namespace korvel {
namespace {
// Runs the service's gathering; holds only what it was given, so it may outlive the list.
Task<void> gather(std::shared_ptr<BaseConnectionService> service, Meta item, std::optional<std::string> season,
                  StreamCallback callback) {
  co_await service->getStreams(std::move(item), std::move(callback), std::move(season));
}
}  // namespace

StreamListState::StreamListState(std::shared_ptr<BaseConnectionService> service, LibraryReader readLibraries,
                                 std::string library, Meta item, std::optional<std::string> season)
    : _service(std::move(service)),
      _readLibraries(std::move(readLibraries)),
      _library(std::move(library)),
      _item(std::move(item)),
      _season(std::move(season)) {
  // The list's requests are its own: closing it aborts them, also those of an add-on that stalls.
  if (auto* stremio = dynamic_cast<StremioConnectionService*>(_service.get()))
    _service = std::make_shared<StremioConnectionService>(stremio->connectionId, stremio->config, _scope.token());
}

StreamListState::~StreamListState() { stop(); }

void StreamListState::stop() {
  _alive.kill();
  _scope.cancel();
}

void StreamListState::start() {
  if (_started) return;
  _started = true;
  spawn(run(_alive.watch()));
}

Task<void> StreamListState::run(Alive::Watch watch) {
  auto readLibraries = _readLibraries;
  std::string library = _library;
  std::optional<std::string> failure;
  try {
    LibraryRecordResponse libraries = co_await readLibraries();
    bool found = std::any_of(libraries.data.begin(), libraries.data.end(),
                             [&](const LibraryRecord& l) { return l.id == library; });
    if (!found) failure = "Error: Library not found";
  } catch (...) {
    auto error = std::current_exception();
    log("Failed to read the libraries: " + failureLogText(error));
    failure = "Error: " + describe(error);
  }
  if (!watch) co_return;
  if (failure) {
    _failure = *failure;
    setPhase(Phase::Failed);
    co_return;
  }
  // The callback may be called long after the list is gone (an add-on that stalls): it checks
  // the watch before it touches anything.
  StreamCallback callback = [this, watch](const std::vector<StreamList>* list, std::exception_ptr error) {
    if (watch) onStreams(list, error);
  };
  auto service = _service;
  co_await gather(service, _item, _season, callback);
  if (!watch) co_return;
  _finished = true;
  setPhase(_streams.empty() ? Phase::Empty : Phase::Listed);
}

void StreamListState::onStreams(const std::vector<StreamList>* list, std::exception_ptr error) {
  if (error) {
    Failure failure{"An add-on", addonFailureReason(error)};
    try {
      std::rethrow_exception(error);
    } catch (const AddonFailure& e) {
      failure.addon = e.addonName();
    } catch (...) {
    }
    _failures.push_back(std::move(failure));
    _failuresChanged.emit();
  }
  if (list && list->size() > _streams.size()) {
    // The list is grouped by add-on in the connection's order: an answer's block may land before
    // streams already listed. Everything before the first difference stays where it was.
    auto same = [](const StreamList& a, const StreamList& b) {
      return a.source == b.source && a.title == b.title && a.streamSource == b.streamSource &&
             a.externalUrl == b.externalUrl;
    };
    size_t from = 0;
    while (from < _streams.size() && same(_streams[from], (*list)[from])) ++from;
    size_t added = list->size() - _streams.size();
    _streams.insert(_streams.begin() + long(from), list->begin() + long(from), list->begin() + long(from + added));
    std::vector<StreamSource> addons;
    for (const auto& entry : _streams)
      if (std::none_of(addons.begin(), addons.end(), [&](const StreamSource& s) { return s.id == entry.streamSource.id; }))
        addons.push_back(entry.streamSource);
    bool addonsChanged = addons != _addons;
    _addons = std::move(addons);
    if (addonsChanged) _addonsChanged.emit();
    setPhase(Phase::Listed);
    _appended.emit(from);
  }
  // An add-on that fails ends the wait for the first answer but takes nothing away.
}

void StreamListState::setPhase(Phase phase) {
  if (phase == _phase) return;
  _phase = phase;
  _phaseChanged.emit();
}

void StreamListState::toggleAddon(const std::string& addonId) {
  if (_selected && *_selected == addonId) _selected.reset();
  else _selected = addonId;
  _selectionChanged.emit();
}

std::string StreamListState::failuresLine() const {
  if (_failures.empty()) return "";
  size_t n = _failures.size();
  return std::to_string(n) + (n == 1 ? " add-on did not answer" : " add-ons did not answer");
}

std::string StreamListState::failureReasons() const {
  std::string out;
  for (const auto& f : _failures) out += (out.empty() ? "" : "\n") + f.addon + ": " + f.reason;
  return out;
}

std::string StreamListState::subtitleOf(const StreamList& entry) {
  std::string text = entry.description.value_or("");
  if (entry.externalUrl) text = std::string(kOpensInBrowser) + (text.empty() ? "" : "\n" + text);
  return asciiTrimmed(text + "\n---\n" + entry.streamSource.title);
}

}  // namespace korvel
