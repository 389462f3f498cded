/*
 * Downloads subtitle files, unpacks and checks them, and keeps them in a temporary directory under
 * a total size cap. fetch() returns the path of a kept file at once, or downloads, unpacks on a
 * worker and calls store(), which writes the file and then evicts old ones. _entries maps a URL to
 * its file, _uses orders the same URLs by last use, and _kept is the sum of their sizes; the three
 * must change together.
 */
#include "app/features/doc_viewer/video/subtitle_cache.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <stdexcept>

#include "app/features/connection/addon_subtitles.h"
#include "platform/core/async.h"
#include "platform/http/web_url.h"

namespace korvel {

std::string gunzipIfPacked(const std::string& bytes, size_t maxBytes) {
  // The casts matter where char is signed: the byte 0x8b would read as -117 and never match.
  if (bytes.size() < 2 || uint8_t(bytes[0]) != 0x1f || uint8_t(bytes[1]) != 0x8b) return bytes;
  GZlibDecompressor* gz = g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP);
  std::string out;
  char buf[16384];
  size_t at = 0;
  std::string failure;
  for (;;) {
    gsize read = 0, written = 0;
    GError* error = nullptr;
    GConverterResult r = g_converter_convert(G_CONVERTER(gz), bytes.data() + at, bytes.size() - at, buf, sizeof buf,
                                             G_CONVERTER_INPUT_AT_END, &read, &written, &error);
    if (r == G_CONVERTER_ERROR) {
      failure = std::string("broken gzip data: ") +
                (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT) ? "cut short" : error->message);
      g_error_free(error);
      break;
    }
    at += read;
    out.append(buf, written);
    // A small file that unpacks to gigabytes must not fill the memory.
    if (out.size() > maxBytes) {
      failure = "too large";
      break;
    }
    if (r == G_CONVERTER_FINISHED) break;
    if (read == 0 && written == 0) {
      failure = "broken gzip data: cut short";
      break;
    }
  }
  g_object_unref(gz);
  // Thrown after the loop rather than inside it, so the decompressor is released on failure too.
  if (!failure.empty()) throw std::runtime_error(failure);
  return out;
}

namespace {
bool looksLikeSubtitles(const std::string& text) {
  // SRT and WebVTT cues both carry "-->" between their times.
  return text.find("-->") != std::string::npos && text.find('\0') == std::string::npos;
}
}  // namespace

SubtitleCache::SubtitleCache(Limits limits) : _limits(limits) {
  HttpClient::Options options;
  options.limits = HttpLimits{.connectMs = 15000, .inactivityMs = 30000, .totalMs = 120000};
  _http = std::make_shared<HttpClient>(options);
}

SubtitleCache::~SubtitleCache() {
  // The files go first, because rmdir removes only an empty directory.
  for (auto& [url, e] : _entries) g_remove(e.path.c_str());
  if (!_dir.empty()) g_rmdir(_dir.c_str());
}

SubtitleCache& SubtitleCache::shared() {
  static SubtitleCache cache;  // its files go with the process
  return cache;
}

Task<std::string> SubtitleCache::fetch(std::string url, CancelScope::Token cancel) {
  if (!isWebUrl(url)) throw std::runtime_error("not an http or https address");
  if (auto it = _entries.find(url); it != _entries.end()) {
    // splice moves the list node without invalidating iterators, so the entry's `use` stays
    // correct.
    _uses.splice(_uses.begin(), _uses, it->second.use);
    co_return it->second.path;
  }
  HttpRequest request;
  request.url = url;
  request.cancel = cancel;
  // The same cap applies twice: here to the body as sent, and later to what it unpacks to.
  request.maxBodyBytes = _limits.fileBytes;
  std::shared_ptr<HttpClient> http = _http;
  HttpResponse res;
  try {
    res = co_await http->send(std::move(request));
  } catch (const HttpError& e) {
    if (e.kind() == HttpError::Kind::TooLarge) throw std::runtime_error("too large");
    throw;
  }
  if (res.status >= 400) throw std::runtime_error("the server answered " + std::to_string(res.status));
  size_t cap = _limits.fileBytes;
  std::string text = co_await runOnWorker([body = std::move(res.body), cap] { return gunzipIfPacked(body, cap); });
  if (!looksLikeSubtitles(text)) throw std::runtime_error("not a subtitle file");
  // Fetched twice at once: the first stored wins.
  if (auto it = _entries.find(url); it != _entries.end()) co_return it->second.path;
  co_return store(url, text);
}

// Expects a URL that is not in _entries; a second entry for it would leave the old node in _uses
// and the old size in _kept.
std::string SubtitleCache::store(const std::string& url, const std::string& text) {
  // Made at the first store, so a run that keeps no subtitles creates no directory.
  if (_dir.empty()) {
    gchar* dir = g_dir_make_tmp("korvel-subtitles-XXXXXX", nullptr);
    if (!dir) throw std::runtime_error("no place to keep it");
    _dir = dir;
    g_free(dir);
  }
  // The name says the format: libmpv picks the reader by content, but an extension helps it.
  bool vtt = text.rfind("WEBVTT", 0) == 0 || text.rfind("\xEF\xBB\xBFWEBVTT", 0) == 0;
  std::string path = _dir + "/" + std::to_string(++_next) + (vtt ? ".vtt" : ".srt");
  // O_EXCL refuses a name that already exists, and 0600 keeps the file to this user.
  int fd = g_open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("could not keep it");
  bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
  ::close(fd);
  // A short write counts as a failure. The file is removed before anything is recorded, so
  // _entries holds complete files.
  if (!ok) {
    g_remove(path.c_str());
    throw std::runtime_error("could not keep it");
  }
  _uses.push_front(url);
  _entries[url] = Entry{path, text.size(), _uses.begin()};
  _kept += text.size();
  evict();
  return path;
}

// Drops the least recently used files until the total fits. With the default 16 MiB, four files of
// 4 MiB stay; a fifth makes 20 MiB and the oldest goes.
void SubtitleCache::evict() {
  // The newest stays even when it alone is over the cap: it is about to be loaded.
  while (_kept > _limits.totalBytes && _uses.size() > 1) {
    auto it = _entries.find(_uses.back());
    // Size and path are read before the erase, which destroys the entry.
    _kept -= it->second.bytes;
    g_remove(it->second.path.c_str());
    _entries.erase(it);
    _uses.pop_back();
  }
}

}  // namespace korvel
