/*
 * Searches a document in batches on its queue and publishes matches as each batch returns. A new
 * text cancels the previous run, clears its results and raises the run number before spawning the
 * next one. After each wait a run checks that the searcher is alive and the number still its own,
 * so stale results are dropped.
 */
#include "app/features/doc_viewer/pdf/pdf_text_searcher.h"

#include <glib.h>

namespace korvel {

PdfTextSearcher::PdfTextSearcher(std::shared_ptr<PdfHandle> document, unsigned debounceMs, int pagesPerJob)
    : _doc(std::move(document)), _debounceMs(debounceMs), _pagesPerJob(std::max(1, pagesPerJob)) {}

// Watches are ended before the cancel, so a run that resumes because of it does not touch the
// searcher.
PdfTextSearcher::~PdfTextSearcher() {
  _alive.kill();
  _scope.cancel();
}

void PdfTextSearcher::startTextSearch(const std::string& text) {
  _pending = text;
  _debounce.start(_debounceMs, [this] { searchNow(_pending); });
}

void PdfTextSearcher::searchNow(const std::string& text) {
  // Repeating the last text keeps its results and current match.
  if (_last && *_last == text) return;
  _last = text;
  if (_runScope) _runScope->cancel();
  _runScope.reset();
  ++_run;
  _matches.clear();
  _current = -1;
  _searched = 0;
  _total.reset();
  _searching = false;
  if (text.empty()) {
    _changed.emit();
    return;
  }
  _runScope = std::make_unique<CancelScope>(_scope.token());
  spawn(run(text, _run));
}

Task<void> PdfTextSearcher::run(std::string text, int runNumber) {
  auto watch = _alive.watch();
  auto doc = _doc;
  auto token = _runScope->token();
  const int pages = doc->pageCount();
  _searching = true;
  _total = pages;
  _changed.emit();
  // With 20 pages and 8 per job, the batches are 0..8, 8..16 and 16..20, each end exclusive.
  for (int first = 0; first < pages; first += _pagesPerJob) {
    int last = std::min(pages, first + _pagesPerJob);
    std::vector<SearchMatch> found;
    try {
      found = co_await doc->queue().run(pdf_priority::search, token, [first, last, text](PdfDocument& d) {
        std::vector<SearchMatch> out;
        for (int p = first; p < last; ++p) {
          std::string pageText = d.text(p);
          auto hits = findInText(pageText, text);
          if (hits.empty()) continue;
          // The boxes only for pages that hold a match.
          PdfPageText full = d.pageText(p);
          // Offsets count characters, not bytes. A hit at 10..15 becomes a fragment with index 10
          // and five characters, with offsets 0 and 5 inside it.
          for (auto [a, b] : hits) {
            SearchMatch m;
            m.page = p + 1;
            const char* s = g_utf8_offset_to_pointer(pageText.c_str(), a);
            const char* e = g_utf8_offset_to_pointer(pageText.c_str(), b);
            m.fragments.push_back({a, std::string(s, e)});
            m.startOffset = 0;
            m.endOffset = b - a;
            m.rects = boxesFor(full.boxes, a, b);
            out.push_back(std::move(m));
          }
        }
        return out;
      });
    } catch (const OperationCancelled&) {
      // Cancelled runs leave the state alone, as a newer search may already have reset it.
      co_return;
    }
    // The watch is tested first because _run can only be read while the searcher exists.
    if (!watch || runNumber != _run) co_return;
    _searched = last;
    // Only the first batch with matches selects one, so later batches leave the user's choice in
    // place.
    bool first_ = _matches.empty() && !found.empty();
    for (auto& m : found) _matches.push_back(std::move(m));
    if (first_) _current = 0;
    _changed.emit();
  }
  _searching = false;
  _changed.emit();
}

void PdfTextSearcher::goToMatch(int index) {
  if (index < 0 || index >= static_cast<int>(_matches.size())) return;
  _current = index;
  _changed.emit();
}

void PdfTextSearcher::next() {
  if (_matches.empty()) return;
  goToMatch(_current + 1 >= static_cast<int>(_matches.size()) ? 0 : _current + 1);
}

// Stops at the first match rather than wrapping as next() does.
void PdfTextSearcher::previous() {
  if (_matches.empty()) return;
  goToMatch(_current <= 0 ? 0 : _current - 1);
}

Task<PdfPageText> PdfTextSearcher::loadPageText(int page1) {
  // Callers count pages from 1 and the document from 0, so page 3 is requested as 2.
  return _doc->pageText(page1 - 1, pdf_priority::text, _scope.token());
}

}  // namespace korvel
