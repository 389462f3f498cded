#pragma once
// Searches the open document page after page on its worker, a batch of pages per job, and reports
// the growing match list. Each run has a number, so listeners can tell a new search from more of
// the same one. Lives as long as the viewer.
#include <sigc++/sigc++.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/features/doc_viewer/pdf/search_match.h"
#include "platform/core/alive.h"
#include "platform/core/cancel_scope.h"
#include "platform/core/timer.h"
#include "platform/pdf/pdf_handle.h"

namespace korvel {

class PdfTextSearcher {
 public:
  explicit PdfTextSearcher(std::shared_ptr<PdfHandle> document, unsigned debounceMs = 500, int pagesPerJob = 8);
  ~PdfTextSearcher();

  // Searches for `text` once it has stayed unchanged for the debounce time.
  void startTextSearch(const std::string& text);
  // At once, without the wait (tests, benchmarks).
  void searchNow(const std::string& text);

  bool searching() const { return _searching; }
  int searchedPages() const { return _searched; }
  std::optional<int> totalPages() const { return _total; }
  const std::vector<SearchMatch>& matches() const { return _matches; }
  int runNumber() const { return _run; }
  // -1 while there is no current match.
  int currentIndex() const { return _current; }
  void goToMatch(int index);
  // The next match; past the last one it wraps to the first.
  void next();
  void previous();

  Task<PdfPageText> loadPageText(int page1);

  sigc::signal<void()>& signalChanged() { return _changed; }

 private:
  Task<void> run(std::string text, int run);

  std::shared_ptr<PdfHandle> _doc;
  unsigned _debounceMs;
  int _pagesPerJob;
  std::string _pending;
  std::optional<std::string> _last;
  bool _searching = false;
  int _searched = 0;
  std::optional<int> _total;
  std::vector<SearchMatch> _matches;
  int _run = 0;
  int _current = -1;
  std::unique_ptr<CancelScope> _runScope;
  sigc::signal<void()> _changed;
  Alive _alive;
  CancelScope _scope;
  Timer _debounce{_scope.token()};
};

}  // namespace korvel
