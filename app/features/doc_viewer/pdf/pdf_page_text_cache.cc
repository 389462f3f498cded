/*
 * Hands out page texts and counts one reference per successful load. The first caller for a page
 * does the loading, while later ones queue in _loading and are completed or failed with it.
 */
#include "app/features/doc_viewer/pdf/pdf_page_text_cache.h"

namespace korvel {

Task<std::string> PdfPageTextCache::loadText(int page) {
  if (auto it = _texts.find(page); it != _texts.end()) {
    ++it->second.count;
    co_return it->second.text;
  }
  if (auto it = _loading.find(page); it != _loading.end()) {
    Completion<std::string> mine;
    it->second.push_back(mine);
    auto awaiter = mine.operator co_await();
    std::string text = co_await awaiter;
    // The entry may already have been released before this waiter resumes; a fresh one has count 0
    // and needs its text again.
    auto& e = _texts[page];
    if (e.count == 0) e.text = text;
    ++e.count;
    co_return text;
  }
  // An empty waiter list marks the page as loading.
  _loading[page];
  std::string text;
  try {
    text = (co_await _searcher.loadPageText(page)).text;
  } catch (...) {
    auto waiters = std::move(_loading[page]);
    _loading.erase(page);
    for (auto& w : waiters) w.fail(std::current_exception());
    throw;
  }
  auto waiters = std::move(_loading[page]);
  _loading.erase(page);
  auto& e = _texts[page];
  e.text = text;
  ++e.count;
  // Waiters wake only after the text is stored and the loading mark removed.
  for (auto& w : waiters) w.complete(text);
  co_return text;
}

void PdfPageTextCache::releaseText(int page) {
  auto it = _texts.find(page);
  if (it == _texts.end() || it->second.count <= 0) return;
  if (--it->second.count == 0) _texts.erase(it);
}

int PdfPageTextCache::references(int page) const {
  auto it = _texts.find(page);
  return it == _texts.end() ? 0 : it->second.count;
}

}  // namespace korvel
