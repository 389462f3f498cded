/*
 * Keeps a size-capped folder of files, dropping the least recently used, with an in-memory index
 * built by one lazy scan. A write starts with willStore, which makes the bytes readable from
 * memory at once; store then puts them on disk and replaces the pending copy with an index entry.
 * One mutex guards the index, pending map, total and clock, but file contents are read and written
 * outside it. An empty folder name turns the cache off.
 */
#include "platform/image/disk_image_cache.h"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <utime.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace korvel {

std::string DiskImageCache::pathOf(const std::string& name) const {
  gchar* p = g_build_filename(_dir.c_str(), name.c_str(), nullptr);
  std::string out = p;
  g_free(p);
  return out;
}

// Only our own hex names are entries; anything else in the folder is left alone.
static bool isCacheName(const char* name) {
  size_t n = strlen(name);
  if (n != 64) return false;
  for (size_t i = 0; i < n; ++i)
    if (!g_ascii_isxdigit(name[i])) return false;
  return true;
}

// The caller holds _mutex. _scanned is set first, so a folder that cannot be opened leaves an
// empty index and is not tried again.
void DiskImageCache::scanLocked() {
  if (_scanned) return;
  _scanned = true;
  if (_dir.empty()) return;
  g_mkdir_with_parents(_dir.c_str(), 0700);
  GDir* d = g_dir_open(_dir.c_str(), 0, nullptr);
  if (!d) return;
  while (const char* name = g_dir_read_name(d)) {
    if (!isCacheName(name)) continue;
    GStatBuf st;
    if (g_stat(pathOf(name).c_str(), &st) != 0) continue;
    // Seconds become microseconds, the unit of g_get_real_time(), so scanned and fresh use times
    // compare.
    Entry e{size_t(st.st_size), int64_t(st.st_mtime) * 1000000};
    _clock = std::max(_clock, e.used);
    _entries[name] = e;
    _total += e.size;
  }
  g_dir_close(d);
  evictLocked();
}

// The caller holds _mutex. Oldest go first until the total fits: with a cap of 100 and sizes 40,
// 50, 30 from oldest to newest, dropping the 40 leaves 80 and stops.
void DiskImageCache::evictLocked() {
  if (_total <= _cap) return;
  std::vector<std::pair<int64_t, std::string>> byAge;
  for (auto& [name, e] : _entries) byAge.emplace_back(e.used, name);
  std::sort(byAge.begin(), byAge.end());
  for (auto& [used, name] : byAge) {
    if (_total <= _cap) break;
    g_unlink(pathOf(name).c_str());
    _total -= _entries[name].size;
    _entries.erase(name);
  }
}

std::shared_ptr<DiskImageCache> DiskImageCache::of(const std::string& dir, size_t capBytes) {
  if (dir.empty()) return std::make_shared<DiskImageCache>(dir, capBytes);
  static std::mutex registryMutex;
  static std::map<std::pair<std::string, size_t>, std::weak_ptr<DiskImageCache>> registry;
  // Held until the slot is filled, so two threads asking for the same folder and cap share one
  // instance. The weak pointer lets it die with its last user.
  std::lock_guard lock(registryMutex);
  auto& slot = registry[{dir, capBytes}];
  if (auto live = slot.lock()) return live;
  auto made = std::make_shared<DiskImageCache>(dir, capBytes);
  slot = made;
  return made;
}

std::optional<std::string> DiskImageCache::read(const std::string& name) {
  if (_dir.empty()) return std::nullopt;
  {
    std::lock_guard lock(_mutex);
    scanLocked();
    if (auto p = _pending.find(name); p != _pending.end()) return *p->second;
    if (_entries.find(name) == _entries.end()) return std::nullopt;
  }
  gchar* data = nullptr;
  gsize n = 0;
  bool ok = g_file_get_contents(pathOf(name).c_str(), &data, &n, nullptr);
  std::lock_guard lock(_mutex);
  // Looked up again because the lock was released during the file read and the entry may have been
  // evicted or removed meanwhile.
  auto it = _entries.find(name);
  if (!ok) {
    if (it != _entries.end()) {
      _total -= it->second.size;
      _entries.erase(it);
    }
    return std::nullopt;
  }
  std::string bytes(data, n);
  g_free(data);
  if (it != _entries.end()) {
    // Use times keep rising even if the system clock steps back: with _clock at 500 and the time
    // at 490, this gives 501.
    it->second.used = std::max(_clock + 1, g_get_real_time());
    _clock = it->second.used;
  }
  // The modification time is the use time across runs.
  g_utime(pathOf(name).c_str(), nullptr);
  return bytes;
}

// Must be followed by store() for the same name, which is what releases the pending bytes.
void DiskImageCache::willStore(const std::string& name, std::shared_ptr<const std::string> bytes) {
  if (_dir.empty() || !bytes || bytes->size() > _cap) return;
  std::lock_guard lock(_mutex);
  _pending[name] = std::move(bytes);
}

void DiskImageCache::store(const std::string& name, const std::string& bytes, int64_t usedAt) {
  auto done = [&] {
    std::lock_guard lock(_mutex);
    _pending.erase(name);
  };
  if (_dir.empty() || bytes.size() > _cap) return done();
  {
    std::lock_guard lock(_mutex);
    scanLocked();
  }
  GError* err = nullptr;
  // Written to a temporary name and renamed, so a reader never sees half a file; outside the lock,
  // so lookups do not wait for the write.
  if (!g_file_set_contents_full(pathOf(name).c_str(), bytes.data(), gssize(bytes.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, &err)) {
    g_clear_error(&err);
    return done();
  }
  std::lock_guard lock(_mutex);
  _pending.erase(name);
  auto& e = _entries[name];
  // A replaced entry's old size comes off before the new one is added; a new entry starts at zero.
  _total -= e.size;
  e.size = bytes.size();
  e.used = usedAt > 0 ? usedAt : std::max(_clock + 1, g_get_real_time());
  _clock = std::max(_clock, e.used);
  _total += e.size;
  // An old usedAt can make the entry just stored the first to go.
  evictLocked();
}

// False also means "not known": the lock was busy or the folder is not scanned yet.
bool DiskImageCache::surelyAbsent(const std::string& name) {
  if (_dir.empty()) return true;
  // Never waits: the first scan of a large folder holds the lock for a while.
  std::unique_lock lock(_mutex, std::try_to_lock);
  return lock.owns_lock() && _scanned && !_pending.count(name) && !_entries.count(name);
}

void DiskImageCache::remove(const std::string& name) {
  if (_dir.empty()) return;
  std::lock_guard lock(_mutex);
  scanLocked();
  g_unlink(pathOf(name).c_str());
  if (auto it = _entries.find(name); it != _entries.end()) {
    _total -= it->second.size;
    _entries.erase(it);
  }
}

size_t DiskImageCache::bytes() {
  std::lock_guard lock(_mutex);
  scanLocked();
  return _total;
}

}  // namespace korvel
