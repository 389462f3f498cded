#pragma once
// The choices a user made while watching one series or movie (audio and subtitle language,
// speed, the two delays), in a table of their own beside the watch history, and its queries.
#include <optional>
#include <string>

#include "platform/core/task.h"

namespace korvel {

class SqlWorker;

struct PlaybackChoices {
  std::optional<std::string> audioLanguage;
  std::optional<std::string> subtitleLanguage;  // "off" when subtitles were turned off
  std::optional<double> speed;
  double subtitleDelay = 0;  // seconds
  double audioDelay = 0;     // seconds
  bool operator==(const PlaybackChoices&) const = default;
};

// The key choices are kept under: the series for an episode (its id before the first ":"), the
// movie's own id otherwise.
std::string playbackChoicesKey(const std::string& itemId);

struct PlaybackChoicesTable {
  static constexpr const char* name = "playback_choices_table";
  static std::string createStatement();
};

class PlaybackChoicesQueries {
 public:
  explicit PlaybackChoicesQueries(SqlWorker& worker) : _worker(worker) {}
  Task<std::optional<PlaybackChoices>> get(std::string key);
  Task<void> save(std::string key, PlaybackChoices choices);
  Task<void> clear();

 private:
  SqlWorker& _worker;
};

}  // namespace korvel
