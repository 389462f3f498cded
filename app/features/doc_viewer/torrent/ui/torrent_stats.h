#pragma once
// The statistics overlay over the player while a torrent buffers. It polls while it is shown:
// mapping starts the poll, unmapping stops it.
#include <gtkmm.h>

#include <memory>
#include <string>

#include "app/features/doc_viewer/torrent/torrent_stats_state.h"

namespace korvel {

class TorrentStats : public Gtk::Box {
 public:
  explicit TorrentStats(std::unique_ptr<TorrentStatsState> state);
  TorrentStats(std::string infoHash, std::string engine);
  ~TorrentStats() override;

  TorrentStatsState& state() { return *_state; }

 protected:
  void on_map() override;
  void on_unmap() override;

 private:
  void rebuild();
  // Width: the window's, at most 800; before the first statistics, height the window's, at most 180.
  void fitWindow();
  int windowWidth() const;
  int windowHeight() const;

  std::unique_ptr<TorrentStatsState> _state;
  Gtk::Box* _content = nullptr;
  sigc::connection _changed, _windowSize;
};

}  // namespace korvel
