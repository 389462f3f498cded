/*
 * Reads the subtitle lists that add-ons send and gathers the hash, size and name of a video, from
 * a local file or over HTTP. Both gatherers fill VideoFileFacts step by step and return early with
 * what they have, so a missing hash does not cost the size or the name. subtitleExtras then writes
 * the known facts as one piece of a request path.
 */
#include "app/features/connection/addon_subtitles.h"

#include <gio/gio.h>
#include <glib.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>

#include "platform/core/async.h"
#include "platform/http/uri_component.h"
#include "platform/http/web_url.h"
#include "platform/json/format_error.h"

namespace korvel {

namespace {
constexpr uint64_t kChunk = 64 * 1024;

// Byte 7 is shifted in first, so byte 0 ends up lowest: the bytes 02 01 followed by six zeros give
// 0x0102, which is 258. The unsigned sum wraps modulo 2^64. Fewer than eight bytes at the end are
// ignored; a chunk of 65536 bytes is exactly 8192 words.
uint64_t sumWords(const std::string& bytes) {
  uint64_t sum = 0;
  for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
    uint64_t word = 0;
    for (int i = 7; i >= 0; --i) word = (word << 8) | uint8_t(bytes[at + size_t(i)]);
    sum += word;
  }
  return sum;
}
}  // namespace

std::vector<AddonSubtitle> readSubtitleList(const Json& list, const std::string& addonName,
                                            std::vector<std::string>* leftOut) {
  std::vector<AddonSubtitle> out;
  if (!list.is_array()) return out;
  for (size_t i = 0; i < list.size(); ++i) {
    const Json& e = list[i];
    // The number in the line is the position in the received list, not in the result, so it still
    // points at the right element after earlier ones were left out.
    auto skip = [&](const std::string& why) {
      if (leftOut) leftOut->push_back("subtitle " + std::to_string(i) + " left out: " + why);
    };
    if (!e.is_object()) {
      skip("not an object");
      continue;
    }
    const Json* url = jsonread::find(e, "url");
    const Json* lang = jsonread::find(e, "lang");
    if (!url || !url->is_string() || !lang || !lang->is_string()) {
      skip("\"url\" and \"lang\" must be texts");
      continue;
    }
    if (!isWebUrl(url->get<std::string>())) {
      skip("not an http or https URL");
      continue;
    }
    const Json* id = jsonread::find(e, "id");
    // A text id is used as it is and a number becomes its JSON text, so 7 gives "7". With any
    // other id, or none, the URL takes its place.
    std::string idText = id && id->is_string() ? id->get<std::string>()
                         : id && id->is_number() ? id->dump()
                                                 : url->get<std::string>();
    out.push_back(AddonSubtitle{idText, url->get<std::string>(), lang->get<std::string>(), addonName});
  }
  return out;
}

// Stricter than readSubtitleList: a missing list or one of another type throws FormatError here,
// where the plain reader would give an empty result.
SubtitlesResponse SubtitlesResponse::fromJson(const Json& json, const std::string& addonName) {
  if (!json.is_object()) throw FormatError("a subtitles answer must be an object");
  const Json* list = jsonread::find(json, "subtitles");
  if (!list) throw FormatError("\"subtitles\": missing");
  if (!list->is_array()) throw FormatError("\"subtitles\": expected a list");
  SubtitlesResponse r;
  r.subtitles = readSubtitleList(*list, addonName, &r.leftOut);
  return r;
}

std::optional<std::string> openSubtitlesHash(uint64_t size, const std::string& head, const std::string& tail) {
  // Between 64 and 128 KiB the two chunks overlap and the shared bytes count twice; at exactly 64
  // KiB head and tail are the same bytes.
  if (size < kChunk || head.size() != kChunk || tail.size() != kChunk) return std::nullopt;
  uint64_t hash = size + sumWords(head) + sumWords(tail);
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016" PRIx64, hash);
  return std::string(buf);
}

Task<VideoFileFacts> videoFileFactsOfPath(std::string path) {
  co_return co_await runOnWorker([path] {
    VideoFileFacts facts;
    gchar* base = g_path_get_basename(path.c_str());
    facts.filename = base;
    g_free(base);
    std::ifstream in(path, std::ios::binary);
    if (!in) return facts;
    in.seekg(0, std::ios::end);
    auto end = in.tellg();
    // tellg gives -1 on failure, which would turn into a huge size once cast to unsigned.
    if (end < 0) return facts;
    uint64_t size = uint64_t(end);
    facts.videoSize = size;
    if (size < kChunk) return facts;
    std::string head(kChunk, '\0'), tail(kChunk, '\0');
    in.seekg(0);
    in.read(head.data(), std::streamsize(kChunk));
    in.seekg(std::streamoff(size - kChunk));
    in.read(tail.data(), std::streamsize(kChunk));
    // A short read sets the stream's fail state, so the hash is left out while the size stays.
    if (in) facts.videoHash = openSubtitlesHash(size, head, tail);
    return facts;
  });
}

namespace {
// "bytes 0-65535/1234567" → 1234567; none when the total is unknown ("*") or unreadable.
std::optional<uint64_t> totalOfContentRange(const std::string& value) {
  size_t slash = value.rfind('/');
  if (value.rfind("bytes ", 0) != 0 || slash == std::string::npos) return std::nullopt;
  std::string total = value.substr(slash + 1);
  // Accepting digits only keeps out signs and spaces, which strtoull would otherwise take.
  if (total.empty() || total.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::strtoull(total.c_str(), nullptr, 10);
}
}  // namespace

// The first request brings the head and the total size, the second the tail. For a total of
// 1000000 bytes the tail is asked as "bytes=934464-999999".
Task<VideoFileFacts> videoFileFactsOfUrl(std::string url, Headers headers, CancelScope::Token cancel) {
  VideoFileFacts facts;
  if (GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr)) {
    gchar* base = g_path_get_basename(g_uri_get_path(uri));
    gchar* name = g_uri_unescape_string(base, nullptr);
    // The base name is "/" or "." when the path names no file, and unescaping gives null for a
    // malformed escape; none of these is a file name.
    if (name && *name && std::string(name) != "/" && std::string(name) != ".") facts.filename = name;
    g_free(name);
    g_free(base);
    g_uri_unref(uri);
  }
  auto range = [&](uint64_t from, uint64_t to) {
    HttpRequest request;
    request.url = url;
    request.headers = headers;
    request.headers.emplace_back("Range", "bytes=" + std::to_string(from) + "-" + std::to_string(to));
    // A server that ignores Range would send the whole film: only a little more than asked is read.
    request.maxBodyBytes = size_t(kChunk) + 1024;
    request.cancel = cancel;
    return request;
  };
  try {
    HttpResponse first = co_await HttpClient::shared().send(range(0, kChunk - 1));
    if (first.status != 206) co_return facts;
    auto total = totalOfContentRange(first.header("Content-Range"));
    if (!total) co_return facts;
    facts.videoSize = *total;
    if (*total < kChunk || first.body.size() != kChunk) co_return facts;
    HttpResponse last = co_await HttpClient::shared().send(range(*total - kChunk, *total - 1));
    if (last.status != 206 || last.body.size() != kChunk) co_return facts;
    facts.videoHash = openSubtitlesHash(*total, first.body, last.body);
  } catch (const HttpError& e) {
    // Cancellation goes on to the caller. After another HTTP failure the facts found so far are
    // returned.
    if (e.cancelled()) throw;
  }
  co_return facts;
}

std::string subtitleExtras(const VideoFileFacts& facts) {
  std::string out;
  auto add = [&](const char* name, const std::string& value) {
    if (!out.empty()) out += "&";
    out += std::string(name) + "=" + encodeUriComponent(value);
  };
  if (facts.videoHash) add("videoHash", *facts.videoHash);
  if (facts.videoSize) add("videoSize", std::to_string(*facts.videoSize));
  if (facts.filename) add("filename", *facts.filename);
  return out;
}

}  // namespace korvel
