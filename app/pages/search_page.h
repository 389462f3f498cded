#pragma once
// The search tab: a search field whose text applies one second after the last keystroke (at once
// when cleared), and below it the rows of the libraries that support search, or the empty states.
#include <gtkmm.h>

#include <memory>

#include "app/features/library_list/library_source.h"
#include "app/features/library_list/search_state.h"
#include "platform/image/image_loader.h"
#include "platform/router/page.h"

namespace korvel {

class HomeTabPage;

class SearchPage : public Page {
 public:
  explicit SearchPage(std::shared_ptr<LibrarySource> source, unsigned debounceMs = 1000,
                      ImageLoader& images = ImageLoader::shared());
  ~SearchPage() override;

  Gtk::Entry& searchField() { return _field; }
  SearchState& state() { return *_state; }
  // The embedded rows while a query text is set, else null.
  HomeTabPage* results() { return _results.get(); }

 private:
  void redraw();

  std::shared_ptr<LibrarySource> _source;
  ImageLoader& _images;
  std::unique_ptr<SearchState> _state;
  Gtk::Box _topBar{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Entry _field;
  Gtk::Stack _body;
  Gtk::ScrolledWindow _emptyScroller;
  Gtk::Box _empty{Gtk::ORIENTATION_VERTICAL, 12};
  Gtk::Box _noSearch{Gtk::ORIENTATION_VERTICAL, 12};
  Gtk::Box _resultsSlot{Gtk::ORIENTATION_VERTICAL};
  std::unique_ptr<HomeTabPage> _results;
  sigc::connection _changed, _focusIdle;
};

}  // namespace korvel
