#pragma once
// Downloaded image bytes on disk, one file per address named by its hash, the least recently used
// removed once the folder passes its size cap. Used from the decode workers; the main loop only
// asks whether an entry is surely absent, which never waits for the lock.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace korvel {

class DiskImageCache {
 public:
  // An empty `dir` keeps nothing on disk.
  DiskImageCache(std::string dir, size_t capBytes) : _dir(std::move(dir)), _cap(capBytes) {}

  std::optional<std::string> read(const std::string& name);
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
};

}  // namespace korvel
