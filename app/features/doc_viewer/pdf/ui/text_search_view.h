#pragma once
// The search panel: progress line, the field with the match counter, next and previous, and the
// result list of page headers and matches in rows 50 high. The searcher outlives the panel.
#include <gtkmm.h>

#include <memory>

#include "app/features/doc_viewer/pdf/pdf_page_text_cache.h"
#include "app/features/doc_viewer/pdf/search_rows.h"
#include "app/features/doc_viewer/pdf/ui/search_result_tile.h"
#include "platform/widgets/hint_entry.h"

namespace korvel {

class TextSearchView : public Gtk::Box {
 public:
  explicit TextSearchView(PdfTextSearcher& searcher, unsigned scrollMs = 300);
  ~TextSearchView() override;

  Gtk::Entry& field() { return _field; }
  Gtk::Button& nextButton() { return _next; }
  Gtk::Button& previousButton() { return _previous; }
  const SearchRows& rows() const { return _rows; }
  Gtk::Box& list() { return _list; }
  Gtk::ScrolledWindow& scroller() { return _scroller; }
  std::string counterText() const { return _counter.get_visible() ? std::string(_counter.get_text()) : ""; }
  const std::shared_ptr<PdfPageTextCache>& cache() const { return _cache; }

 private:
  void onReport();
  void refreshControls();
  void conditionScrollPosition();

  PdfTextSearcher& _searcher;
  std::shared_ptr<PdfPageTextCache> _cache;
  SearchRows _rows;
  size_t _built = 0;
  std::vector<SearchResultTile*> _tiles;  // by match index
  int _shownCurrent = -1;
  Gtk::ProgressBar _progress;
  Gtk::Box _progressLine{Gtk::ORIENTATION_VERTICAL};
  Gtk::Overlay _fieldOverlay;
  HintEntry _field;
  Gtk::Label _counter;
  Gtk::Button _next, _previous;
  Gtk::Box _row{Gtk::ORIENTATION_HORIZONTAL, 4};
  Gtk::ScrolledWindow _scroller;
  Gtk::Box _list{Gtk::ORIENTATION_VERTICAL};
  // The rows, owned here so a new run frees the old ones (and their page texts) at once.
  std::vector<std::unique_ptr<Gtk::Widget>> _owned;
  sigc::connection _listening;
  sigc::connection _pulse;
  sigc::connection _scrollAnimation;
  unsigned _scrollMs;
};

}  // namespace korvel
