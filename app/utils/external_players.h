#pragma once
// Other applications a video can be opened in, per operating system.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

struct ExternalMediaPlayer {
  std::string name;
  std::string id;  // the application's id on its system; empty: let the system choose
  bool operator==(const ExternalMediaPlayer&) const = default;
};

// The fixed table for the systems whose players are known by id ("android", "ios", "macos").
const std::map<std::string, std::vector<ExternalMediaPlayer>>& externalPlayers();

// "linux" here.
std::string operatingSystemName();

// The choices on `os`: the table's list, or on Linux the installed applications that open
// video (by their desktop file id), sorted by name.
std::vector<ExternalMediaPlayer> externalPlayersFor(const std::string& os);

// Opens `url` in the application `appId` (empty: the system's default for video), the URL as one
// argument, no shell. Only http, https and file URLs; returns the reason on failure.
std::optional<std::string> launchExternalPlayer(const std::string& appId, const std::string& url);

}  // namespace korvel
