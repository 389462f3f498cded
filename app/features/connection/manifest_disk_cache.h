#pragma once
// Add-on manifests that were read, kept on disk between runs with the validators they came with,
// so a new process can ask the add-ons for streams at once and check the manifests behind them.
// Off until a directory is set. Only the process-wide manifest cache writes here.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/core/task.h"

namespace korvel {

class ManifestDiskCache {
 public:
  struct Entry {
    std::string body;
    std::string etag;
    std::string lastModified;
    std::string finalUrl;  // where the manifest was read after redirects; "" when where it was asked
  };

  static ManifestDiskCache& shared();

  // "" turns the cache off. The folder is created (0700) on the first store.
  void setDirectory(std::string directory);
  bool enabled() const;

  // Read on a worker; none when absent, off or unreadable.
  Task<std::optional<Entry>> load(std::string url) const;
  // Written on a worker, 0600, replacing any older copy whole.
  void store(const std::string& url, const std::string& body, const std::string& etag,
             const std::string& lastModified, const std::string& finalUrl = {});
  void forget(const std::string& url);
  // Every kept manifest removed, and any store still queued dropped: at sign-out, since a
  // configured add-on's manifest belongs to the account that added it.
  void forgetAll();

 private:
  std::string pathOf(const std::string& url) const;
  uint64_t generation() const;
  mutable std::mutex _mutex;
  std::string _directory;
  uint64_t _generation = 0;
  std::mutex _files;  // held by every write and by forgetAll's sweep, so none lands after the sweep
};

}  // namespace korvel
