#pragma once
// Under the spinner while a torrent prepares: how many peers the engine talks to and how fast it
// downloads, from the same statistics the player's overlay reads.
#include <gtkmm.h>

#include <optional>
#include <string>

#include "app/features/doc_viewer/torrent/torrent_stat.h"

namespace korvel {

// "2 peers · 1.50 MB/s"; "Looking for peers" before the engine talks to any; "" when paused.
std::string preparationFiguresText(const TorrentStat& stats);

class PreparationFigures : public Gtk::Label {
 public:
  PreparationFigures();
  // Nothing read yet: empty.
  void showStats(const std::optional<TorrentStat>& stats);
};

}  // namespace korvel
