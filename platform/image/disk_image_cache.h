#pragma once
// Downloaded image bytes on disk, one file per address named by its hash, the least recently used
// removed once the folder passes its size cap. Files are read and written outside the lock, which
// the main loop takes only to look an entry up or hand bytes over. Bytes handed over for writing are
// served from memory until their file is in place, and every loader of one folder shares one
// cache, so a loader made while another's writes are still out finds them.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace korvel {

class DiskImageCache {
 public:
  // An empty `dir` keeps nothing on disk.
  DiskImageCache(std::string dir, size_t capBytes) : _dir(std::move(dir)), _cap(capBytes) {}
  // The process's one cache of `dir` with that cap, while anyone holds it.
  static std::shared_ptr<DiskImageCache> of(const std::string& dir, size_t capBytes);

  std::optional<std::string> read(const std::string& name);
  // Before the worker's store(): until the file is written, reads get `bytes` from memory.
  void willStore(const std::string& name, std::shared_ptr<const std::string> bytes);
  // `usedAt` (microseconds of the real-time clock) is when the picture was used: writes may finish
  // out of order, the least recently used must still go first. 0: now.
  void store(const std::string& name, const std::string& bytes, int64_t usedAt = 0);
  void remove(const std::string& name);
  // True when the folder has been read and holds no entry `name`; false when it may (also while
  // a worker holds the lock), so a miss need not cross to a worker and back.
  bool surelyAbsent(const std::string& name);

  const std::string& dir() const { return _dir; }
  size_t bytes();

 private:
  struct Entry {
    size_t size = 0;
    int64_t used = 0;  // microseconds, from the file's modification time on the first scan
  };
  void scanLocked();
  void evictLocked();
  std::string pathOf(const std::string& name) const;

  std::string _dir;
  size_t _cap;
  std::mutex _mutex;
  bool _scanned = false;
  size_t _total = 0;
  int64_t _clock = 0;
  std::map<std::string, Entry> _entries;
  std::map<std::string, std::shared_ptr<const std::string>> _pending;
};

}  // namespace korvel
