/*
 * Looks a setting up in the environment at each call and falls back to a string compiled into the
 * program, so nothing is cached and no call order is needed. Plain text settings are returned as
 * found. Numeric settings are parsed as decimal, and a value that does not parse or is out of
 * range gives way to a fixed number instead of an error. The tracker list and the folder name get
 * checks of their own.
 */
#include "app/config.h"

#include <cstdlib>

namespace korvel::config {
namespace {
// A variable that is set but empty counts as set: the result is "", not the fallback, so a
// built-in value can be blanked from the environment.
std::string setting(const char* env, const char* fallback) {
  const char* v = std::getenv(env);
  return v ? std::string(v) : std::string(fallback);
}
}  // namespace
std::string backendUrl() { return setting("KORVEL_BACKEND_URL", KORVEL_DEFAULT_BACKEND_URL); }
std::string analyticsHost() { return setting("KORVEL_ANALYTICS_HOST", KORVEL_DEFAULT_ANALYTICS_HOST); }
std::string imageProxy() { return setting("KORVEL_IMAGE_PROXY", KORVEL_DEFAULT_IMAGE_PROXY); }
std::string tmdbImageBase() { return setting("KORVEL_TMDB_IMAGE_BASE", KORVEL_DEFAULT_TMDB_IMAGE_BASE); }
std::string youtubeThumbHost() { return setting("KORVEL_YOUTUBE_THUMB_HOST", KORVEL_DEFAULT_YOUTUBE_THUMB_HOST); }
std::string youtubeEmbedHost() { return setting("KORVEL_YOUTUBE_EMBED_HOST", KORVEL_DEFAULT_YOUTUBE_EMBED_HOST); }
std::string torrentEngine() { return setting("KORVEL_TORRENT_ENGINE", KORVEL_DEFAULT_TORRENT_ENGINE); }
std::vector<std::string> torrentTrackers() {
  std::vector<std::string> out;
  std::string all = setting("KORVEL_TORRENT_TRACKERS", KORVEL_DEFAULT_TORRENT_TRACKERS);
  size_t start = 0;
  // The bound includes size() so that a trailing comma ends in one last empty piece, which is
  // dropped. "a,,b," gives "a" and "b". Spaces around a comma stay in the entry.
  while (start <= all.size()) {
    size_t comma = all.find(',', start);
    std::string one = all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!one.empty()) out.push_back(one);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}
std::string secretSchema() { return setting("KORVEL_SECRET_SCHEMA", KORVEL_DEFAULT_SECRET_SCHEMA); }
unsigned downloadsAtOnce() {
  std::string text = setting("KORVEL_DOWNLOADS_AT_ONCE", KORVEL_DEFAULT_DOWNLOADS_AT_ONCE);
  char* end = nullptr;
  unsigned long n = std::strtoul(text.c_str(), &end, 10);
  // *end rejects trailing text such as "4x". A number outside 1..16 is not clamped: "20" gives 3,
  // not 16.
  if (text.empty() || *end || n < 1 || n > 16) return 3;
  return unsigned(n);
}
namespace {
// `otherwise` also covers a compiled-in fallback that does not parse. "600" is accepted, while
// "0", "601" and "30s" give `otherwise`.
unsigned secondsSetting(const char* name, const char* fallback, unsigned otherwise) {
  std::string text = setting(name, fallback);
  char* end = nullptr;
  unsigned long n = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || *end || n < 1 || n > 600) return otherwise;
  return unsigned(n);
}
}  // namespace
unsigned addonTimeoutSeconds() { return secondsSetting("KORVEL_ADDON_TIMEOUT_S", KORVEL_DEFAULT_ADDON_TIMEOUT_S, 30); }
unsigned addonCatalogTimeoutSeconds() {
  return secondsSetting("KORVEL_ADDON_CATALOG_TIMEOUT_S", KORVEL_DEFAULT_ADDON_CATALOG_TIMEOUT_S, 60);
}
std::string configFolder() {
  // One path component under the config dir, whatever the environment says.
  std::string folder = setting("KORVEL_CONFIG_FOLDER", KORVEL_DEFAULT_CONFIG_FOLDER);
  // An empty name or "." would mean the config dir itself, and ".." its parent.
  if (folder.empty() || folder == "." || folder == ".." || folder.find('/') != std::string::npos)
    folder = KORVEL_DEFAULT_CONFIG_FOLDER;
  return folder;
}
std::string cinemetaUrl() { return setting("KORVEL_CINEMETA_URL", KORVEL_DEFAULT_CINEMETA_URL); }
std::string watchhubUrl() { return setting("KORVEL_WATCHHUB_URL", KORVEL_DEFAULT_WATCHHUB_URL); }
std::string demoAddonUrl() { return setting("KORVEL_DEMO_ADDON_URL", KORVEL_DEFAULT_DEMO_ADDON_URL); }
std::string assistantEndpoint() { return setting("KORVEL_ASSISTANT_ENDPOINT", KORVEL_DEFAULT_ASSISTANT_ENDPOINT); }
std::string assistantModel() { return setting("KORVEL_ASSISTANT_MODEL", KORVEL_DEFAULT_ASSISTANT_MODEL); }
size_t assistantBudget() {
  std::string v = setting("KORVEL_ASSISTANT_BUDGET", KORVEL_DEFAULT_ASSISTANT_BUDGET);
  char* end = nullptr;
  unsigned long long n = std::strtoull(v.c_str(), &end, 10);
  // Empty text parses as 0 and so also ends up as 60000.
  return end && *end == 0 && n > 0 ? static_cast<size_t>(n) : 60000;
}
}  // namespace korvel::config
