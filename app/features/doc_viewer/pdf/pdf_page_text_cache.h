#pragma once
// Page texts shared by the visible result rows, counted by reference and dropped when no row needs
// them. Concurrent first loads of a page load it once. A reference is added only when a load
// returns, so whoever awaited a load and is gone by then must release what it got.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/features/doc_viewer/pdf/pdf_text_searcher.h"
#include "platform/core/completion.h"

namespace korvel {

class PdfPageTextCache {
 public:
  explicit PdfPageTextCache(PdfTextSearcher& searcher) : _searcher(searcher) {}
  Task<std::string> loadText(int page);
  void releaseText(int page);
  int references(int page) const;
  bool cached(int page) const { return _texts.count(page) != 0; }

 private:
  struct Entry {
    std::string text;
    int count = 0;
  };
  PdfTextSearcher& _searcher;
  std::map<int, Entry> _texts;
  std::map<int, std::vector<Completion<std::string>>> _loading;
};

}  // namespace korvel
