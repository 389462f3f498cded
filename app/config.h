#pragma once
// The product's build-time settings (CMake cache variables of the same names), each overridable at
// run time by the environment variable of the same name. The platform is handed these values; it
// knows no names of its own.
#include <cstddef>
#include <string>
#include <vector>

namespace korvel::config {
std::string backendUrl();       // KORVEL_BACKEND_URL
std::string analyticsHost();    // KORVEL_ANALYTICS_HOST
std::string imageProxy();       // KORVEL_IMAGE_PROXY
std::string tmdbImageBase();    // KORVEL_TMDB_IMAGE_BASE
std::string youtubeThumbHost(); // KORVEL_YOUTUBE_THUMB_HOST
std::string youtubeEmbedHost(); // KORVEL_YOUTUBE_EMBED_HOST
std::string torrentEngine();    // KORVEL_TORRENT_ENGINE
std::vector<std::string> torrentTrackers();  // KORVEL_TORRENT_TRACKERS: comma separated
std::string secretSchema();     // KORVEL_SECRET_SCHEMA: libsecret schema of the stored sign-in
unsigned downloadsAtOnce();     // KORVEL_DOWNLOADS_AT_ONCE: transfers at the same time (1..16)
std::string configFolder();     // KORVEL_CONFIG_FOLDER: folder under the user config dir; also tags our secrets
std::string cinemetaUrl();      // KORVEL_CINEMETA_URL
std::string watchhubUrl();      // KORVEL_WATCHHUB_URL
std::string demoAddonUrl();     // KORVEL_DEMO_ADDON_URL
unsigned addonTimeoutSeconds();         // KORVEL_ADDON_TIMEOUT_S: whole add-on request (manifest, meta, streams); 1..600
unsigned addonCatalogTimeoutSeconds();  // KORVEL_ADDON_CATALOG_TIMEOUT_S: whole catalog page request; 1..600
std::string assistantEndpoint(); // KORVEL_ASSISTANT_ENDPOINT: chat-completions URL; empty: the assistant is off
std::string assistantModel();    // KORVEL_ASSISTANT_MODEL
size_t assistantBudget();        // KORVEL_ASSISTANT_BUDGET: characters of page text per action
}  // namespace korvel::config
