/*
 * Runs a source's preparation and reports its outcome through the changed signal. start() spawns
 * prepare(), which shares the source and a Control with the viewer, so it can finish after the
 * viewer is gone. Whichever of prepare() and close() comes last sends a torrent's pause, and
 * Control.paused keeps it to one per attempt. retry() begins a new attempt with a new Control.
 */
#include "app/features/doc_viewer/doc_viewer_state.h"

#include "app/config.h"
#include "app/features/doc_viewer/torrent/torrent_engine_error.h"
#include "platform/core/log.h"

namespace korvel {
namespace {

void pauseOnce(const std::shared_ptr<DocSource>& source, DocViewerState::Control& control) {
  auto* torrent = dynamic_cast<TorrentSource*>(source.get());
  if (!torrent || control.paused) return;
  control.paused = true;
  torrent->dispose();
}

struct Failure {
  std::string text;
  std::string kind;
};

Task<void> prepare(std::shared_ptr<DocSource> source, std::shared_ptr<DocViewerState::Control> control,
                   CancelScope::Token stop, Alive::Watch watch, std::function<void(std::optional<Failure>)> done) {
  std::optional<Failure> failure;
  try {
    co_await source->init(stop);
  } catch (const TorrentEngineError& e) {
    failure = Failure{e.what(), e.kind()};
    log("Torrent engine: " + e.detail());
  } catch (const std::exception& e) {
    failure = Failure{e.what(), ""};
  } catch (...) {
    failure = Failure{"unknown failure", ""};
  }
  // Set before the pause is decided. If close() came during init, the pause is sent here; if it
  // comes later, it finds `settled` and sends the pause itself.
  control->settled = true;
  if (failure || control->closed) pauseOnce(source, *control);
  if (failure) log("Failed to prepare a document: " + failure->text);
  // `done` uses the viewer's members, so it runs only while the viewer lives and is still open.
  if (watch && !control->closed) done(failure);
}

}  // namespace

DocViewerState::DocViewerState(std::shared_ptr<DocSource> source, DocViewerExtras extras)
    : _source(std::move(source)), _extras(std::move(extras)) {}

DocViewerState::~DocViewerState() { close(); }

void DocViewerState::start() {
  if (_started) return;
  _started = true;
  if (auto* torrent = dynamic_cast<TorrentSource*>(_source.get())) {
    _stats = std::make_unique<TorrentStatsState>(torrent->infoHash, config::torrentEngine());
    _stats->signalChanged().connect([this] { _changed.emit(); });
    _stats->start();
  }
  spawn(prepare(_source, _control, _scope->token(), _alive.watch(), [this](std::optional<Failure> failure) {
    // The statistics are for the preparation, so polling ends with it, whatever the outcome.
    _stats.reset();
    if (failure) {
      _error = failure->text;
      _errorKind = failure->kind;
    } else {
      _loaded = true;
    }
    _changed.emit();
  }));
}

void DocViewerState::retry() {
  if (!_error || _control->closed) return;
  _error.reset();
  _errorKind.clear();
  // The failed attempt has paused the torrent; this one starts it again and pauses it again on
  // its own failure or on closing.
  _control = std::make_shared<Control>();
  _scope = std::make_unique<CancelScope>();
  _started = false;
  start();
  _changed.emit();
}

void DocViewerState::close() {
  // Makes a second call harmless, such as the destructor's after an explicit close.
  if (_control->closed) return;
  // Marked before the cancel, so a preparation woken by it already sees the viewer as closed. If
  // none was ever started, nothing will settle later and the pause is sent right here.
  _control->closed = true;
  _stats.reset();
  _scope->cancel();
  // Still preparing: the pause follows once the preparation has settled.
  if (!_started || _control->settled) pauseOnce(_source, *_control);
}

}  // namespace korvel
