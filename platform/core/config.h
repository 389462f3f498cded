#pragma once
// Build-time settings, each overridable by the environment variable of the same name.
#include <string>

namespace korvel::config {
std::string backendUrl();       // KORVEL_BACKEND_URL
std::string analyticsHost();    // KORVEL_ANALYTICS_HOST
std::string imageProxy();       // KORVEL_IMAGE_PROXY
std::string tmdbImageBase();    // KORVEL_TMDB_IMAGE_BASE
std::string youtubeThumbHost(); // KORVEL_YOUTUBE_THUMB_HOST
std::string youtubeEmbedHost(); // KORVEL_YOUTUBE_EMBED_HOST
std::string torrentEngine();    // KORVEL_TORRENT_ENGINE
std::string cinemetaUrl();      // KORVEL_CINEMETA_URL
std::string watchhubUrl();      // KORVEL_WATCHHUB_URL
std::string demoAddonUrl();     // KORVEL_DEMO_ADDON_URL
}  // namespace korvel::config
