/*
 * Answers HTTP requests on loopback from a table of files and can make a transfer slow, stall or
 * break on purpose. A request goes from handle to answer, which logs it, picks the status and
 * headers and, when there is a body to send, creates a Stream with its own copy of the file's
 * settings. The Stream gives libsoup one chunk at a time, each written chunk asking for the next,
 * until the body ends, stalls or is cut. Streams stay in _streams until their message finishes or
 * the server is destroyed. A file's version feeds both its validators and its pattern bytes.
 */
#include "peers/download_server/download_server.h"

#include <gio/gio.h>

#include <stdexcept>

#include "peers/common/loopback_listen.h"

namespace korvel::peers {

namespace {

// Each byte depends only on its offset in the file and the version, so a range starting at 1000
// gets the same bytes as that part of the whole file, and pieces from several answers fit
// together.
void fillPattern(int64_t offset, size_t n, unsigned version, char* out) {
  for (size_t i = 0; i < n; ++i) {
    uint64_t x = uint64_t(offset + int64_t(i)) + uint64_t(version) * 0x9E3779B97F4A7C15ull;
    out[i] = char((x * 2654435761u) >> 13);
  }
}

std::string gzipped(const std::string& bytes) {
  GZlibCompressor* z = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, -1);
  std::string out;
  std::vector<char> buf(64 * 1024);
  size_t inPos = 0;
  for (;;) {
    gsize read = 0, written = 0;
    GError* err = nullptr;
    auto r = g_converter_convert(G_CONVERTER(z), bytes.data() + inPos, bytes.size() - inPos, buf.data(), buf.size(),
                                 G_CONVERTER_INPUT_AT_END, &read, &written, &err);
    inPos += read;
    out.append(buf.data(), written);
    if (r == G_CONVERTER_ERROR) {
      g_clear_error(&err);
      break;
    }
    if (r == G_CONVERTER_FINISHED) break;
  }
  g_object_unref(z);
  return out;
}

// The quotes are part of an ETag's syntax. When change() raises the version from 1 to 2, the
// ending goes from -1 to -2 while the path's hash stays.
std::string etagOf(const std::string& path, unsigned version) {
  return "\"" + std::to_string(g_str_hash(path.c_str())) + "-" + std::to_string(version) + "\"";
}

std::string lastModifiedOf(unsigned version) {
  // A fixed date that moves with each version, so the validator is stable across answers.
  GDateTime* t = g_date_time_new_utc(2024, 1, 1, 0, 0, 0);
  // Version 1 gives 2 January 2024 and version 2 gives 3 January.
  GDateTime* moved = g_date_time_add_days(t, int(version));
  gchar* text = g_date_time_format(moved, "%a, %d %b %Y %H:%M:%S GMT");
  std::string out = text;
  g_free(text);
  g_date_time_unref(moved);
  g_date_time_unref(t);
  return out;
}

}  // namespace

// One answer's body on its way out, chunk by chunk.
struct DownloadServer::Stream : std::enable_shared_from_this<Stream> {
  DownloadServer* server = nullptr;
  SoupServerMessage* msg = nullptr;
  std::shared_ptr<const std::string> bytes;  // null for a pattern
  unsigned version = 1;
  // pos and end are offsets in the file, end exclusive, while sent counts only this answer's
  // bytes. A range from 1000 with dropEvery 500 is therefore cut at offset 1500.
  int64_t pos = 0, end = 0, sent = 0;
  ServedFile file;
  bool stall = false;
  guint timer = 0;
  bool paused = false;
  bool stalled = false;
  bool done = false;

  void appendNext() {
    if (done) return;
    // Tested before the limits, so an answer no longer than dropEvery or stallAfter completes
    // normally.
    if (pos >= end) {
      soup_message_body_complete(soup_server_message_get_response_body(msg));
      done = true;
      return;
    }
    // With 64 KiB chunks and dropEvery 100000, the first chunk is 65536 bytes, the second 34464,
    // and the third call finds n at 0 and cuts the connection.
    int64_t limit = end;
    if (stall && file.stallAfter >= 0) limit = std::min(limit, pos + std::max<int64_t>(0, file.stallAfter - sent));
    if (file.dropEvery > 0) limit = std::min(limit, pos + std::max<int64_t>(0, file.dropEvery - sent));
    size_t n = size_t(std::min<int64_t>(int64_t(file.chunkSize), limit - pos));
    if (n == 0) {
      if (file.dropEvery > 0 && sent >= file.dropEvery) {
        // Cut the connection mid-body.
        done = true;
        if (GSocket* sock = soup_server_message_get_socket(msg)) g_socket_shutdown(sock, TRUE, TRUE, nullptr);
        return;
      }
      // Stalled: hold the answer open with nothing more to send.
      stalled = true;
      pause();
      return;
    }
    SoupMessageBody* body = soup_server_message_get_response_body(msg);
    if (bytes) {
      soup_message_body_append(body, SOUP_MEMORY_COPY, bytes->data() + pos, n);
    } else {
      // SOUP_MEMORY_TAKE hands the buffer to libsoup, which frees it with g_free, hence g_malloc
      // here. The stored bytes above are copied instead, as the Stream still owns them.
      char* buf = static_cast<char*>(g_malloc(n));
      fillPattern(pos, n, version, buf);
      soup_message_body_append(body, SOUP_MEMORY_TAKE, buf, n);
    }
    pos += int64_t(n);
    sent += int64_t(n);
  }
  void pause() {
    if (paused) return;
    paused = true;
    soup_server_message_pause(msg);
  }
  void unpause() {
    if (!paused) return;
    paused = false;
    soup_server_message_unpause(msg);
  }
  static void onWroteChunk(SoupServerMessage*, gpointer p) {
    auto* s = static_cast<Stream*>(p);
    if (s->file.chunkDelayMs) {
      // The message stays paused while the timer runs, because the next chunk does not exist until
      // onTimer appends it.
      s->pause();
      s->timer = g_timeout_add(s->file.chunkDelayMs, &Stream::onTimer, s);
      return;
    }
    s->appendNext();
  }
  static gboolean onTimer(gpointer p) {
    auto* s = static_cast<Stream*>(p);
    s->timer = 0;
    s->stalled = false;
    s->appendNext();
    // appendNext may just have reached the stall limit. Its pause() did nothing, as the message
    // was paused already, so the stalled flag is what keeps it from being resumed here.
    if (!s->stalled) s->unpause();
    return G_SOURCE_REMOVE;
  }
  static void onFinished(SoupServerMessage*, gpointer p) {
    auto* s = static_cast<Stream*>(p);
    // A timer left running would call back into a freed Stream.
    if (s->timer) g_source_remove(std::exchange(s->timer, 0));
    s->done = true;
    // The erase below may drop the last other reference; self keeps the Stream alive to the end of
    // this function.
    auto self = s->shared_from_this();
    std::erase(s->server->_streams, self);
    g_signal_handlers_disconnect_by_data(s->msg, s);
    g_object_unref(s->msg);
    s->msg = nullptr;
  }
};

DownloadServer::DownloadServer(unsigned port) {
  _server = soup_server_new("server-header", "korvel-download-server", nullptr);
  soup_server_add_handler(_server, nullptr, &DownloadServer::handle, this, nullptr);
  _port = listenOnLoopback(_server, port, "download server");
}

DownloadServer::~DownloadServer() {
  // The handlers go first so that the disconnect below cannot set off onFinished, which would
  // erase from _streams. The Streams' own message references are dropped after the server's.
  for (auto& s : _streams) {
    if (s->timer) g_source_remove(std::exchange(s->timer, 0));
    if (s->msg) g_signal_handlers_disconnect_by_data(s->msg, s.get());
  }
  soup_server_disconnect(_server);
  g_object_unref(_server);
  for (auto& s : _streams)
    if (s->msg) g_object_unref(std::exchange(s->msg, nullptr));
}

std::string DownloadServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(_port) + path;
}

void DownloadServer::serve(const std::string& path, ServedFile file) {
  if (file.gzip) file.body = gzipped(file.body);
  // A path served again keeps its version and answer count; only change() moves the version.
  auto& e = _files[path];
  e.file = std::move(file);
}

// Throws std::out_of_range for a path that is not served. Edits apply to later answers, since a
// running Stream has its own copy.
ServedFile& DownloadServer::file(const std::string& path) { return _files.at(path).file; }

void DownloadServer::change(const std::string& path, std::string body) {
  auto& e = _files.at(path);
  e.file.body = e.file.gzip ? gzipped(body) : std::move(body);
  // For a pattern file the new version alone changes the bytes; its body is not sent.
  ++e.version;
}

std::string DownloadServer::pattern(int64_t size, unsigned version) {
  std::string out(size_t(size), '\0');
  fillPattern(0, size_t(size), version, out.data());
  return out;
}

std::string DownloadServer::bytesOf(const std::string& path) const {
  const auto& e = _files.at(path);
  return e.file.patternSize > 0 ? pattern(e.file.patternSize, e.version) : e.file.body;
}

std::vector<SeenDownload> DownloadServer::requestsFor(const std::string& path) const {
  std::vector<SeenDownload> out;
  for (const auto& r : _log)
    if (r.path == path) out.push_back(r);
  return out;
}

void DownloadServer::handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer p) {
  static_cast<DownloadServer*>(p)->answer(msg, path);
}

void DownloadServer::answer(SoupServerMessage* msg, const std::string& path) {
  SeenDownload seen;
  seen.method = soup_server_message_get_method(msg);
  seen.path = path;
  SoupMessageHeadersIter it;
  soup_message_headers_iter_init(&it, soup_server_message_get_request_headers(msg));
  const char *name, *value;
  while (soup_message_headers_iter_next(&it, &name, &value)) seen.headers.emplace_back(name, value);
  auto* out = soup_server_message_get_response_headers(msg);
  auto reply = [&](int status) {
    seen.status = status;
    _log.push_back(seen);
  };

  auto found = _files.find(path);
  if (found == _files.end()) {
    soup_server_message_set_status(msg, 404, nullptr);
    return reply(404);
  }
  Entry& e = found->second;
  const ServedFile& f = e.file;
  bool head = seen.method == "HEAD";
  if (head && !f.headAllowed) {
    soup_server_message_set_status(msg, 405, nullptr);
    return reply(405);
  }
  if (!f.redirectTo.empty()) {
    soup_server_message_set_redirect(msg, 302, f.redirectTo.c_str());
    return reply(302);
  }
  if (f.status != 200) {
    soup_server_message_set_status(msg, f.status, nullptr);
    return reply(f.status);
  }
  // HEAD answers are counted too, but not 404, 405, redirects or fixed statuses, which have
  // returned by now.
  unsigned answerNo = ++e.answers;
  int64_t total = f.patternSize > 0 ? f.patternSize : int64_t(f.body.size());
  std::string etag = etagOf(path, e.version), modified = lastModifiedOf(e.version);
  soup_message_headers_replace(out, "Content-Type", f.contentType.c_str());
  if (!f.disposition.empty()) soup_message_headers_replace(out, "Content-Disposition", f.disposition.c_str());
  if (f.etag) soup_message_headers_replace(out, "ETag", etag.c_str());
  if (f.lastModified) soup_message_headers_replace(out, "Last-Modified", modified.c_str());
  if (f.gzip) soup_message_headers_replace(out, "Content-Encoding", "gzip");
  if (f.ranges) soup_message_headers_replace(out, "Accept-Ranges", "bytes");

  // to is inclusive. An empty file has to at -1, so the length below comes to 0 and the Stream
  // completes at once.
  int64_t from = 0, to = total - 1;
  int status = 200;
  auto* in = soup_server_message_get_request_headers(msg);
  const char* rangeHeader = soup_message_headers_get_one(in, "Range");
  const char* ifRange = soup_message_headers_get_one(in, "If-Range");
  // If-Range has to equal the current ETag or date as text. After change() an old one no longer
  // does, and the whole file goes out with 200.
  bool rangeApplies = f.ranges && rangeHeader && (!ifRange || ifRange == etag || ifRange == modified);
  if (rangeApplies) {
    SoupRange* ranges = nullptr;
    int n = 0;
    std::string range = rangeHeader;
    bool parsed = soup_message_headers_get_ranges(in, total, &ranges, &n);
    // A Range in a unit other than bytes also lands here, but it skips the 416 and gets the whole
    // file with 200.
    if (!parsed || n != 1 || ranges[0].start >= total) {
      // libsoup reports an unsatisfiable start as no ranges.
      if (range.rfind("bytes=", 0) == 0) {
        soup_message_headers_replace(out, "Content-Range", ("bytes */" + std::to_string(total)).c_str());
        soup_server_message_set_status(msg, 416, nullptr);
        if (ranges) soup_message_headers_free_ranges(in, ranges);
        return reply(416);
      }
    } else {
      // With a total of 1000, "bytes=200-" gives from 200, to 999, status 206 and a length of 800.
      from = ranges[0].start;
      to = ranges[0].end;
      status = 206;
      soup_message_headers_set_content_range(out, from, to, total);
    }
    if (ranges) soup_message_headers_free_ranges(in, ranges);
  }
  soup_server_message_set_status(msg, status, nullptr);
  int64_t length = to - from + 1;
  switch (f.framing) {
    case ServedFile::Framing::length: soup_message_headers_set_content_length(out, length); break;
    case ServedFile::Framing::chunked: soup_message_headers_set_encoding(out, SOUP_ENCODING_CHUNKED); break;
    case ServedFile::Framing::eof: soup_message_headers_set_encoding(out, SOUP_ENCODING_EOF); break;
  }
  reply(status);
  if (head) return;

  auto s = std::make_shared<Stream>();
  s->server = this;
  s->msg = SOUP_SERVER_MESSAGE(g_object_ref(msg));
  // A copy of its own, so change() or serve() during the transfer cannot alter what this answer
  // sends.
  if (f.patternSize <= 0) s->bytes = std::make_shared<const std::string>(f.body);
  s->version = e.version;
  s->pos = from;
  s->end = to + 1;
  s->file = f;
  s->file.body.clear();
  s->stall = f.stallAfter >= 0 && (!f.stallOnce || answerNo == 1);
  // Otherwise libsoup would keep the written chunks until the message ends, and a large pattern
  // would pile up in memory.
  soup_message_body_set_accumulate(soup_server_message_get_response_body(msg), FALSE);
  // The handlers get a raw pointer; the entry in _streams keeps it valid until onFinished or the
  // destructor disconnects them.
  g_signal_connect(msg, "wrote-chunk", G_CALLBACK(&Stream::onWroteChunk), s.get());
  g_signal_connect(msg, "finished", G_CALLBACK(&Stream::onFinished), s.get());
  _streams.push_back(s);
  s->appendNext();
}

}  // namespace korvel::peers
