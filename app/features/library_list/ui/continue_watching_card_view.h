#pragma once
// One card of the "Continue watching" row: the item's poster card, opening the item on the season
// last watched, over a bar of how much of it was watched.
#include <gtkmm.h>

#include "app/features/library_list/widgets/resume_bar.h"

#include "app/features/library_list/continue_watching_state.h"
#include "app/features/library_list/ui/stremio_card.h"

namespace korvel {

class ContinueWatchingPoster : public StremioCard {
 public:
  ContinueWatchingPoster(const ContinueWatchingCard& card, ImageLoader& images);
  // The item page's location, carrying the season when the row has one.
  std::string resumeLocation() const;

 protected:
  void on_clicked() override;

 private:
  std::optional<std::string> _season;
};

class ContinueWatchingCardView : public Gtk::Box {
 public:
  ContinueWatchingCardView(const ContinueWatchingCard& card, ImageLoader& images);
  ContinueWatchingPoster& poster() { return _poster; }
  ResumeBar& progress() { return _progress; }
  void setItemSize(int width, int height);

 private:
  ContinueWatchingPoster _poster;
  ResumeBar _progress;
};

}  // namespace korvel
