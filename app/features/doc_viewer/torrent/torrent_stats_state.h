#pragma once
// What the statistics overlay shows: the engine's statistics of one torrent, read every period
// while the overlay is shown. A tick is skipped while the last poll is still out, and each poll has
// a short time limit, so a hung engine cannot pile requests up.
#include <sigc++/sigc++.h>

#include <optional>
#include <string>

#include "app/features/doc_viewer/torrent/torrent_stat.h"
#include "platform/core/alive.h"
#include "platform/core/cancel_scope.h"
#include "platform/core/timer.h"

namespace korvel {

class TorrentStatsState {
 public:
  TorrentStatsState(std::string infoHash, std::string engine, unsigned periodMs = 1000, unsigned pollLimitMs = 3000);
  ~TorrentStatsState();
  TorrentStatsState(const TorrentStatsState&) = delete;
  TorrentStatsState& operator=(const TorrentStatsState&) = delete;

  // The overlay appeared: the first poll one period from now. Again after stop() starts afresh.
  void start();
  // The overlay went away: no more ticks, and the poll out is aborted.
  void stop();

  const std::optional<TorrentStat>& stats() const { return _stats; }
  unsigned pollsSent() const { return _sent; }
  sigc::signal<void()>& signalChanged() { return _changed; }

 private:
  void tick();

  std::string _infoHash;
  std::string _engine;
  unsigned _periodMs;
  unsigned _pollLimitMs;
  std::optional<TorrentStat> _stats;
  bool _inFlight = false;
  unsigned _sent = 0;
  sigc::signal<void()> _changed;
  Alive _alive;
  std::unique_ptr<CancelScope> _scope;
  Timer _timer;
};

}  // namespace korvel
