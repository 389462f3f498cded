/*
 * Lists the applications that can open a video and launches one by its id. For other systems the
 * list comes from the fixed table; on Linux it is gathered through GIO from the applications
 * registered for a few video types. The desktop file ids found there are what
 * launchExternalPlayer() looks up again. GIO hands out lists and references, which the function
 * that asked for them releases.
 */
#include "app/utils/external_players.h"

#include <gio/gio.h>

#include <algorithm>

#include "platform/http/web_url.h"

namespace korvel {

namespace {
// Types a video player declares; an application that opens any of them is offered.
const char* const kVideoTypes[] = {"video/mp4", "video/x-matroska", "video/webm", "video/x-msvideo"};
}  // namespace

const std::map<std::string, std::vector<ExternalMediaPlayer>>& externalPlayers() {
  static const std::map<std::string, std::vector<ExternalMediaPlayer>> table{
      {"android",
       {{"App chooser", ""},
        {"VLC", "org.videolan.vlc"},
        {"MX Player", "com.mxtech.videoplayer.ad"},
        {"MX Player Pro", "com.mxtech.videoplayer.pro"},
        {"JustPlayer", "com.brouken.player"}}},
      {"ios", {{"VidHub", "open-vidhub"}, {"Infuse", "infuse"}, {"VLC", "vlc"}, {"Outplayer", "outplayer"}}},
      {"macos",
       {{"VidHub", "open-vidhub"},
        {"Infuse", "infuse"},
        {"IINA", "iina"},
        {"OmniPlayer", "omniplayer"},
        {"nPlayer", "nplayer-mac"}}},
  };
  return table;
}

std::string operatingSystemName() { return "linux"; }

std::vector<ExternalMediaPlayer> externalPlayersFor(const std::string& os) {
  if (os != "linux") {
    auto it = externalPlayers().find(os);
    // A system that is not in the table has no choices.
    return it == externalPlayers().end() ? std::vector<ExternalMediaPlayer>{} : it->second;
  }
  std::vector<ExternalMediaPlayer> out;
  for (const char* type : kVideoTypes) {
    GList* apps = g_app_info_get_all_for_type(type);
    for (GList* l = apps; l; l = l->next) {
      auto* app = G_APP_INFO(l->data);
      const char* id = g_app_info_get_id(app);
      if (!id) continue;
      // An application that opens both MP4 and WebM appears in two of the lists but is offered
      // once, by its id.
      bool known = std::any_of(out.begin(), out.end(), [&](const auto& p) { return p.id == id; });
      if (!known) out.push_back({g_app_info_get_display_name(app), id});
    }
    g_list_free_full(apps, g_object_unref);
  }
  // Collation follows the user's locale; equal names keep the order in which they were found.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return g_utf8_collate(a.name.c_str(), b.name.c_str()) < 0;
  });
  return out;
}

std::optional<std::string> launchExternalPlayer(const std::string& appId, const std::string& url) {
  // A downloaded file plays in another player too; g_uri_peek_scheme answers in lower case.
  if (!isWebUrl(url) && g_strcmp0(g_uri_peek_scheme(url.c_str()), "file") != 0)
    return "only http, https and file addresses open in another player";

  GAppInfo* app = nullptr;
  if (appId.empty()) {
    app = g_app_info_get_default_for_type(kVideoTypes[0], FALSE);
  } else {
    GList* all = g_app_info_get_all();
    for (GList* l = all; l; l = l->next) {
      const char* id = g_app_info_get_id(G_APP_INFO(l->data));
      if (id && appId == id) {
        // Takes a reference of its own, as freeing the list drops the list's. The default found
        // above is owned as well, so the single unref after launching fits both cases.
        app = G_APP_INFO(g_object_ref(l->data));
        break;
      }
    }
    g_list_free_full(all, g_object_unref);
  }
  if (!app) return "no application " + (appId.empty() ? std::string("opens video") : appId);
  // A one-element list on the stack is enough, since GIO does not take it over.
  GList uris{const_cast<char*>(url.c_str()), nullptr, nullptr};
  GError* error = nullptr;
  bool ok = g_app_info_launch_uris(app, &uris, nullptr, &error);
  g_object_unref(app);
  if (ok) return std::nullopt;
  // The message is copied before the error that owns it is cleared.
  std::string text = error ? error->message : "launch failed";
  g_clear_error(&error);
  return text;
}

}  // namespace korvel
