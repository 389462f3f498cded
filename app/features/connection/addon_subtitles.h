#pragma once
// Subtitles offered by add-ons for a video, and the facts about the video file they are matched by.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/cancel_scope.h"
#include "platform/core/task.h"
#include "platform/http/http_client.h"
#include "platform/json/json_fields.h"

namespace korvel {

struct AddonSubtitle {
  std::string id;
  std::string url;
  std::string lang;       // as the add-on wrote it, usually ISO 639-2 ("eng")
  std::string addonName;  // not on the wire: who offered it (the add-on's name, or the stream's)

  bool operator==(const AddonSubtitle&) const = default;
};

// {"subtitles": [...]}: the list is required; an element that is not an object with a text
// "url" and "lang", or whose URL is not http or https, is left out (a line in `leftOut`).
struct SubtitlesResponse {
  std::vector<AddonSubtitle> subtitles;
  std::vector<std::string> leftOut;

  static SubtitlesResponse fromJson(const Json& json, const std::string& addonName = "");
};

// Reads a "subtitles" list the way SubtitlesResponse reads its own; anything but a list gives none.
std::vector<AddonSubtitle> readSubtitleList(const Json& list, const std::string& addonName,
                                            std::vector<std::string>* leftOut = nullptr);

// What is known of the file being played; each part sent to add-ons only when known.
struct VideoFileFacts {
  std::optional<std::string> videoHash;  // 16 lower-case hex digits
  std::optional<uint64_t> videoSize;
  std::optional<std::string> filename;
};

// The OpenSubtitles hash: the size plus the first and last 64 KiB read as little-endian 64-bit
// words, summed modulo 2^64, as 16 hex digits. None for files under 64 KiB.
std::optional<std::string> openSubtitlesHash(uint64_t size, const std::string& head, const std::string& tail);
// Of a local file (read on a worker); none when it cannot be read.
Task<VideoFileFacts> videoFileFactsOfPath(std::string path);
// Of a stream, through two Range requests; no hash (and no size) when the server does not
// answer them with 206 and a total size.
Task<VideoFileFacts> videoFileFactsOfUrl(std::string url, Headers headers, CancelScope::Token cancel = {});

// The extra path segment of a subtitles request ("videoHash=…&videoSize=…&filename=…"); "" when
// nothing is known.
std::string subtitleExtras(const VideoFileFacts& facts);

}  // namespace korvel
