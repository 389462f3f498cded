/*
 * Keeps one JSON file per manifest URL and does the file work on workers. `_mutex` guards the
 * directory and the generation for brief reads, while `_files` is held through a whole write or
 * sweep. Workers that need both take `_files` first, so taking them the other way round could
 * deadlock. With no directory set, nothing reaches the disk.
 */
#include "app/features/connection/manifest_disk_cache.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <nlohmann/json.hpp>

#include "platform/core/async.h"
#include "platform/json/json_document.h"

namespace korvel {

ManifestDiskCache& ManifestDiskCache::shared() {
  // Never destroyed, so the `this` that queued workers capture stays valid.
  static auto* cache = new ManifestDiskCache();  // lives for the process
  return *cache;
}

void ManifestDiskCache::setDirectory(std::string directory) {
  std::lock_guard lock(_mutex);
  _directory = std::move(directory);
}

bool ManifestDiskCache::enabled() const {
  std::lock_guard lock(_mutex);
  return !_directory.empty();
}

std::string ManifestDiskCache::pathOf(const std::string& url) const {
  std::lock_guard lock(_mutex);
  // The empty path is how load(), store() and forget() learn that the cache is off.
  if (_directory.empty()) return "";
  // Named by a digest: configured add-on URLs often hold the user's keys.
  gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA1, url.c_str(), gssize(url.size()));
  // forgetAll() finds the files by this ".json" ending, so the two must change together.
  gchar* path = g_build_filename(_directory.c_str(), (std::string(digest) + ".json").c_str(), nullptr);
  std::string out = path;
  g_free(path);
  g_free(digest);
  return out;
}

Task<std::optional<ManifestDiskCache::Entry>> ManifestDiskCache::load(std::string url) const {
  std::string path = pathOf(url);
  if (path.empty()) co_return std::nullopt;
  co_return co_await runOnWorker([path]() -> std::optional<Entry> {
    gchar* text = nullptr;
    gsize size = 0;
    if (!g_file_get_contents(path.c_str(), &text, &size, nullptr)) return std::nullopt;
    std::string raw(text, size);
    g_free(text);
    try {
      nlohmann::json doc = parseJsonObject(raw);
      // On a mutable object, [] adds a null for a missing key, so a file without "body" fails this
      // test. An "etag" that is not text makes value() throw below, which also counts as
      // unreadable.
      if (!doc["body"].is_string()) return std::nullopt;
      std::string finalUrl = doc.contains("url") && doc["url"].is_string() ? doc["url"].get<std::string>() : "";
      return Entry{doc["body"].get<std::string>(), doc.value("etag", ""), doc.value("lastModified", ""), finalUrl};
    } catch (const std::exception&) {
      return std::nullopt;
    }
  });
}

void ManifestDiskCache::store(const std::string& url, const std::string& body, const std::string& etag,
                              const std::string& lastModified, const std::string& finalUrl) {
  std::string path = pathOf(url);
  if (path.empty()) return;
  nlohmann::ordered_json doc{{"body", body}, {"etag", etag}, {"lastModified", lastModified}};
  if (!finalUrl.empty() && finalUrl != url) doc["url"] = finalUrl;
  // The generation is read on the caller's thread, before queuing. A store queued at 4 that runs
  // after forgetAll() has made it 5 writes nothing.
  spawn(runOnWorker([this, path, text = doc.dump(), queuedAt = generation()] {
    // The lock must come before the generation test. Otherwise a sweep could run between the test
    // and the write, and the file would outlive it.
    std::lock_guard files(_files);
    if (generation() != queuedAt) return;  // the account that read it has signed out
    gchar* dir = g_path_get_dirname(path.c_str());
    g_mkdir_with_parents(dir, 0700);
    g_free(dir);
    // Atomic: a reader sees the old copy or the new one, never half of one.
    g_file_set_contents_full(path.c_str(), text.data(), gssize(text.size()), G_FILE_SET_CONTENTS_CONSISTENT, 0600,
                             nullptr);
  }));
}

uint64_t ManifestDiskCache::generation() const {
  std::lock_guard lock(_mutex);
  return _generation;
}

void ManifestDiskCache::forgetAll() {
  std::string directory;
  {
    std::lock_guard lock(_mutex);
    // Raised before the sweep is queued, so a write already past its test holds `_files` and its
    // file is swept afterwards, while a later one sees the new number and stops.
    ++_generation;
    directory = _directory;
  }
  if (directory.empty()) return;
  spawn(runOnWorker([this, directory] {
    std::lock_guard files(_files);
    GDir* dir = g_dir_open(directory.c_str(), 0, nullptr);
    if (!dir) return;
    while (const char* name = g_dir_read_name(dir)) {
      if (!g_str_has_suffix(name, ".json")) continue;
      gchar* path = g_build_filename(directory.c_str(), name, nullptr);
      g_remove(path);
      g_free(path);
    }
    g_dir_close(dir);
  }));
}

void ManifestDiskCache::forget(const std::string& url) {
  std::string path = pathOf(url);
  if (path.empty()) return;
  spawn(runOnWorker([path] { g_remove(path.c_str()); }));
}

}  // namespace korvel
