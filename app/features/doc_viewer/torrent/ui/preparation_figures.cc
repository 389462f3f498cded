/*
 * Shows the live peer count and download speed as one line of text, empty while there are no
 * statistics or no live part.
 */
#include "app/features/doc_viewer/torrent/ui/preparation_figures.h"

namespace korvel {

std::string preparationFiguresText(const TorrentStat& stats) {
  if (!stats.live) return "";
  int64_t peers = stats.live->snapshot.peerStats.live;
  // With no live peers the speed is left out; one peer reads as "1 peer", two as "2 peers".
  if (peers == 0) return "Looking for peers";
  return std::to_string(peers) + (peers == 1 ? " peer" : " peers") + " · " + stats.live->downloadSpeed.humanReadable;
}

PreparationFigures::PreparationFigures() {
  set_name("TorrentPreparationFigures");
  get_style_context()->add_class("korvel-viewer-detail");
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_START);
}

void PreparationFigures::showStats(const std::optional<TorrentStat>& stats) {
  set_text(stats ? preparationFiguresText(*stats) : "");
}

}  // namespace korvel
