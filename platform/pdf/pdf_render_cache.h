#pragma once
// Rendered tiles kept by recency under a cap in bytes; the least recently drawn go first.
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <tuple>

#include "platform/pdf/pdf_document.h"

namespace korvel {

struct PdfTileKey {
  int page = 0;
  int zoomKey = 0;  // the scale in thousandths
  int tx = 0, ty = 0;
  auto tie() const { return std::tie(page, zoomKey, tx, ty); }
  bool operator<(const PdfTileKey& o) const { return tie() < o.tie(); }
  bool operator==(const PdfTileKey& o) const { return tie() == o.tie(); }
};

class PdfRenderCache {
 public:
  explicit PdfRenderCache(size_t capBytes) : _cap(capBytes) {}
  std::shared_ptr<const PdfImage> find(const PdfTileKey& key);  // marks it recently used
  void put(const PdfTileKey& key, std::shared_ptr<const PdfImage> image);
  void clear();
  size_t bytes() const { return _bytes; }
  size_t cap() const { return _cap; }
  size_t size() const { return _entries.size(); }

 private:
  using Lru = std::list<PdfTileKey>;
  struct Entry {
    std::shared_ptr<const PdfImage> image;
    Lru::iterator pos;
  };
  size_t _cap;
  size_t _bytes = 0;
  Lru _lru;
  std::map<PdfTileKey, Entry> _entries;
};

}  // namespace korvel
