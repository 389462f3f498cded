#pragma once
// A file server on 127.0.0.1 for download tests: ranges (206, 416), ETag and If-Range, files that
// change between requests, Content-Disposition, bodies without a length, chunked or gzip,
// HEAD refused, redirects, and slow, stalling and dropping transfers. It logs every request.
#include <libsoup/soup.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/http/http_client.h"

namespace korvel::peers {

struct ServedFile {
  enum class Framing { length, chunked, eof };
  std::string body;            // the bytes, or empty with `patternSize`
  int64_t patternSize = 0;     // > 0: a deterministic pattern of this many bytes (large files)
  std::string contentType = "application/octet-stream";
  std::string disposition;     // Content-Disposition, sent as is
  bool ranges = true;          // honours Range
  bool etag = true;            // sends an ETag
  bool lastModified = false;   // sends Last-Modified instead of (or with) the ETag
  Framing framing = Framing::length;
  bool gzip = false;           // Content-Encoding: gzip on `body` (the bytes sent are `body`)
  bool headAllowed = true;     // false: HEAD gets 405
  int status = 200;            // another status: sent with no body
  std::string redirectTo;      // set: 302 to this path
  int64_t dropEvery = 0;       // > 0: each answer closes the connection after this many body bytes
  int64_t stallAfter = -1;     // >= 0: each answer sends this many body bytes, then nothing
  bool stallOnce = false;      // stall only the first answer
  unsigned chunkDelayMs = 0;   // between chunks
  size_t chunkSize = 64 * 1024;
};

struct SeenDownload {
  std::string method, path;
  Headers headers;
  int status = 0;
};

class DownloadServer {
 public:
  explicit DownloadServer(unsigned port = 0);
  ~DownloadServer();
  DownloadServer(const DownloadServer&) = delete;
  DownloadServer& operator=(const DownloadServer&) = delete;

  unsigned port() const { return _port; }
  std::string url(const std::string& path) const;

  void serve(const std::string& path, ServedFile file);
  ServedFile& file(const std::string& path);
  // New bytes under the same path: a new ETag and Last-Modified.
  void change(const std::string& path, std::string body);

  // The bytes a path serves (the pattern written out for pattern files).
  std::string bytesOf(const std::string& path) const;
  static std::string pattern(int64_t size, unsigned version);

  const std::vector<SeenDownload>& log() const { return _log; }
  std::vector<SeenDownload> requestsFor(const std::string& path) const;
  void clearLog() { _log.clear(); }

 private:
  struct Entry {
    ServedFile file;
    unsigned version = 1;
    unsigned answers = 0;
  };
  struct Stream;
  static void handle(SoupServer*, SoupServerMessage*, const char*, GHashTable*, gpointer);
  void answer(SoupServerMessage* msg, const std::string& path);

  SoupServer* _server;
  unsigned _port;
  std::map<std::string, Entry> _files;
  std::vector<SeenDownload> _log;
  std::vector<std::shared_ptr<Stream>> _streams;
};

}  // namespace korvel::peers
