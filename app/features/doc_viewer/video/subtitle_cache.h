#pragma once
// Subtitle files fetched for the player, kept on disk for the session so choosing one again does
// not fetch it again. Gzipped files are unpacked; the total kept is capped, oldest use first out.
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "platform/core/cancel_scope.h"
#include "platform/core/task.h"
#include "platform/http/http_client.h"

namespace korvel {

class SubtitleCache {
 public:
  struct Limits {
    size_t fileBytes = 4u << 20;    // one subtitle file, unpacked; larger is not a subtitle
    size_t totalBytes = 16u << 20;  // everything kept
  };
  SubtitleCache() : SubtitleCache(Limits{}) {}
  explicit SubtitleCache(Limits limits);
  ~SubtitleCache();
  SubtitleCache(const SubtitleCache&) = delete;
  SubtitleCache& operator=(const SubtitleCache&) = delete;

  // The local path of the subtitle at `url` (http or https only), fetched when not kept. Fails
  // with a short reason: not http(s), a status >= 400, too large, not SRT or WebVTT text.
  Task<std::string> fetch(std::string url, CancelScope::Token cancel = {});

  size_t keptBytes() const { return _kept; }
  size_t keptFiles() const { return _entries.size(); }
  bool holds(const std::string& url) const { return _entries.count(url) != 0; }

  // The one cache of the running program.
  static SubtitleCache& shared();

 private:
  struct Entry {
    std::string path;
    size_t bytes;
    std::list<std::string>::iterator use;
  };
  std::string store(const std::string& url, const std::string& text);
  void evict();

  Limits _limits;
  std::string _dir;
  uint64_t _next = 0;
  size_t _kept = 0;
  std::map<std::string, Entry> _entries;
  std::list<std::string> _uses;  // most recent first
  std::shared_ptr<HttpClient> _http;
};

// `bytes` unpacked when they start with the gzip signature, as they are otherwise; fails when
// they unpack to more than `maxBytes` or are not valid gzip.
std::string gunzipIfPacked(const std::string& bytes, size_t maxBytes);

}  // namespace korvel
