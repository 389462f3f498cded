/*
 * Runs a source's preparation as a spawned task and reports its outcome to the viewer's state. The
 * task and the state share a Control, whose flags decide which of them disposes of a torrent
 * source. If close() comes while the preparation is running, the task does it after settling;
 * otherwise close() does it itself.
 */
#include "app/features/doc_viewer/doc_viewer_state.h"

#include "platform/core/log.h"

namespace korvel {
namespace {

void pauseOnce(const std::shared_ptr<DocSource>& source, DocViewerState::Control& control) {
  auto* torrent = dynamic_cast<TorrentSource*>(source.get());
  if (!torrent || control.paused) return;
  control.paused = true;
  torrent->dispose();
}

// Takes the source and control as shared pointers by value, so both stay valid when the viewer
// goes first.
Task<void> prepare(std::shared_ptr<DocSource> source, std::shared_ptr<DocViewerState::Control> control,
                   CancelScope::Token stop, Alive::Watch watch, std::function<void(std::optional<std::string>)> done) {
  std::optional<std::string> failure;
  try {
    co_await source->init(stop);
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown failure";
  }
  control->settled = true;
  if (failure || control->closed) pauseOnce(source, *control);
  if (failure) log("Failed to prepare a document: " + *failure);
  // The callback holds a raw pointer to the state, so it must not run once the watch has lapsed.
  if (watch && !control->closed) done(failure);
}

}  // namespace

DocViewerState::DocViewerState(std::shared_ptr<DocSource> source, DocViewerExtras extras)
    : _source(std::move(source)), _extras(std::move(extras)) {}

DocViewerState::~DocViewerState() { close(); }

void DocViewerState::start() {
  if (_started) return;
  _started = true;
  spawn(prepare(_source, _control, _scope.token(), _alive.watch(), [this](std::optional<std::string> failure) {
    if (failure) _error = *failure;
    else _loaded = true;
    _changed.emit();
  }));
}

void DocViewerState::close() {
  if (_control->closed) return;
  _control->closed = true;
  _scope.cancel();
  // Still preparing: the pause follows once the preparation has settled.
  if (!_started || _control->settled) pauseOnce(_source, *_control);
}

}  // namespace korvel
