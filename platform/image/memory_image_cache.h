/*
 * Pairs a list in order of use, newest first, with a hash map from key to list position. The map
 * stores list iterators, which stay valid while other items move or go, so both must change
 * together. The byte total follows each insertion and removal.
 */
#pragma once
// Decoded images kept in memory, least recently used dropped first once their pixel bytes pass
// the cap. Main loop only.
#include <gdkmm/pixbuf.h>

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>

namespace korvel {

class MemoryImageCache {
 public:
  explicit MemoryImageCache(size_t capBytes) : _cap(capBytes) {}

  Glib::RefPtr<Gdk::Pixbuf> get(const std::string& key) {
    auto it = _index.find(key);
    if (it == _index.end()) return {};
    // Moves the node itself, so the iterator in the map stays valid.
    _order.splice(_order.begin(), _order, it->second);
    return it->second->pixbuf;
  }

  void put(const std::string& key, Glib::RefPtr<Gdk::Pixbuf> pixbuf) {
    if (!pixbuf) return;
    size_t bytes = sizeOf(pixbuf);
    // A picture larger than the whole cap would push out everything else. An older entry under the
    // key stays.
    if (bytes > _cap) return;
    if (auto it = _index.find(key); it != _index.end()) {
      _bytes -= it->second->bytes;
      _order.erase(it->second);
      _index.erase(it);
    }
    _order.push_front(Item{key, std::move(pixbuf), bytes});
    _index[key] = _order.begin();
    _bytes += bytes;
    // The new item fits the cap alone, so eviction stops before reaching it.
    while (_bytes > _cap && !_order.empty()) {
      _bytes -= _order.back().bytes;
      _index.erase(_order.back().key);
      _order.pop_back();
    }
  }

  void clear() {
    _order.clear();
    _index.clear();
    _bytes = 0;
  }
  size_t bytes() const { return _bytes; }
  size_t size() const { return _index.size(); }

  static size_t sizeOf(const Glib::RefPtr<Gdk::Pixbuf>& p) { return size_t(p->get_rowstride()) * size_t(p->get_height()); }

 private:
  struct Item {
    std::string key;
    Glib::RefPtr<Gdk::Pixbuf> pixbuf;
    size_t bytes;
  };
  size_t _cap;
  size_t _bytes = 0;
  std::list<Item> _order;
  std::unordered_map<std::string, std::list<Item>::iterator> _index;
};

}  // namespace korvel
