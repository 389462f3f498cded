/*
 * A map finds images by key while a list orders the same keys by recency. Each entry stores its
 * list position, so a hit moves to the front without a search. Map, list and byte count must
 * change together.
 */
#include "platform/pdf/pdf_render_cache.h"

namespace korvel {

std::shared_ptr<const PdfImage> PdfRenderCache::find(const PdfTileKey& key) {
  auto it = _entries.find(key);
  if (it == _entries.end()) return nullptr;
  _lru.splice(_lru.begin(), _lru, it->second.pos);
  return it->second.image;
}

void PdfRenderCache::put(const PdfTileKey& key, std::shared_ptr<const PdfImage> image) {
  if (auto it = _entries.find(key); it != _entries.end()) {
    _bytes -= it->second.image->bytes();
    _lru.erase(it->second.pos);
    _entries.erase(it);
  }
  // A null or oversized image still removes the old entry for its key.
  if (!image || image->bytes() > _cap) return;
  _bytes += image->bytes();
  _lru.push_front(key);
  _entries.emplace(key, Entry{std::move(image), _lru.begin()});
  while (_bytes > _cap && !_lru.empty()) {
    auto last = _entries.find(_lru.back());
    _bytes -= last->second.image->bytes();
    _entries.erase(last);
    _lru.pop_back();
  }
}

void PdfRenderCache::clear() {
  _entries.clear();
  _lru.clear();
  _bytes = 0;
}

}  // namespace korvel
