/*
 * Polls the engine for one torrent's statistics on a timer and announces each new reading. start()
 * makes a cancel scope and the timer, tick() sends at most one poll at a time, and poll() hands
 * its result to a callback that stores it and emits the signal. A failed poll leaves the last
 * reading in place.
 */
#include "app/features/doc_viewer/torrent/torrent_stats_state.h"

#include "app/features/doc_viewer/doc_source.h"
#include "app/features/doc_viewer/torrent/torrent_engine_access.h"
#include "platform/core/log.h"
#include "platform/http/http_client.h"
#include "platform/json/json_document.h"

namespace korvel {
namespace {


Task<void> poll(TorrentStatsState* self, Alive::Watch watch, std::string engine, std::string url, unsigned limitMs,
                CancelScope::Token token, std::function<void(std::optional<TorrentStat>)> finish) {
  std::optional<TorrentStat> read;
  try {
    HttpRequest request = torrentEngineRequest("GET", std::move(url), engine);
    request.cancel = token;
    request.limits = HttpLimits{limitMs, limitMs, limitMs};
    auto response = co_await HttpClient::shared().send(std::move(request));
    read = TorrentStat::fromJson(parseJsonObject(response.text()));
  } catch (const OperationCancelled&) {
  } catch (const std::exception& e) {
    // The next tick tries again; what is shown stays.
    if (!token.cancelled()) log(std::string("Torrent statistics: ") + e.what());
  }
  // finish captures the state object, so it must not run once that object is gone. A failed read
  // still reaches it, empty, to clear _inFlight.
  if (!watch) co_return;
  finish(std::move(read));
}

}  // namespace

TorrentStatsState::TorrentStatsState(std::string infoHash, std::string engine, unsigned periodMs,
                                     unsigned pollLimitMs)
    : _infoHash(std::move(infoHash)), _engine(std::move(engine)), _periodMs(periodMs), _pollLimitMs(pollLimitMs) {}

TorrentStatsState::~TorrentStatsState() { stop(); }

void TorrentStatsState::start() {
  stop();
  _scope = std::make_unique<CancelScope>();
  _timer.startPeriodic(_periodMs, [this] { tick(); });
}

// _inFlight is left alone: after a quick restart, ticks are skipped until the aborted poll has
// ended.
void TorrentStatsState::stop() {
  _timer.cancel();
  _scope.reset();  // aborts the poll out
}

void TorrentStatsState::tick() {
  if (_inFlight || !_scope) return;
  // The hash came from an add-on; it goes into no URL unchecked.
  if (!isValidInfoHash(_infoHash)) return;
  _inFlight = true;
  ++_sent;
  // Each start() makes a new scope, so an answer from an earlier run still finds its own token
  // cancelled.
  auto token = _scope->token();
  spawn(poll(this, _alive.watch(), _engine, _engine + "/torrents/" + _infoHash + "/stats/v1", _pollLimitMs, token,
             [this, token](std::optional<TorrentStat> read) {
               _inFlight = false;
               // A stop() while it was out: the overlay is gone, so the answer is dropped.
               if (!read || token.cancelled()) return;
               _stats = std::move(read);
               _changed.emit();
             }));
}

}  // namespace korvel
