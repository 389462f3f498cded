// The application library's entry routine and its start-up sequence.
#include <gtkmm.h>

#include <memory>

#include "app/engine/app_engine.h"
#include "app/features/connection/stremio_connection_service.h"
#include "app/korvel_app.h"
#include "app/start_up.h"
#include "platform/analytics/matomo_tracker.h"
#include "app/config.h"
#include "platform/core/log.h"
#include "platform/embed/startup_marks.h"
#include "platform/image/image_loader.h"
#include "platform/plugins/media_player_libraries_plugin.h"
#include "platform/plugins/window_manager_plugin.h"
#include "platform/state/query_client.h"

namespace korvel {

namespace {
// Disposed when the window goes, never destroyed: static destructors at exit run after GTK has
// torn the widgets down and must not reach them again.
KorvelApp* rootApp = nullptr;
}

void initAnalytics() {
  try {
    std::string host = config::analyticsHost();
    if (host.empty()) throw std::runtime_error("no analytics host");
    while (!host.empty() && host.back() == '/') host.pop_back();
    MatomoTracker::instance().initialize(host + "/matomo.php", "3");
  } catch (...) {
    // Analytics is optional: its failures are ignored without a message.
  }
}

void initQueryCache() {
  // The desktop has no persistent store for the query layer, so this always takes the failure
  // path and the in-memory defaults stay in force.
  log("Unable initialize cache");
  QueryClient::instance().configure(QueryConfig{300, 4, false});
}

Task<void> startUp(embed::AppHost* host, AppEngine::Options options) { return startUp(host, std::move(options), {}); }

Task<void> startUp(embed::AppHost* host, AppEngine::Options options, KorvelAppOptions appOptions) {
  // The window may close while start-up waits; then nothing more is done with the host.
  auto hostAlive = host->lifetime();
  embed::startupMark("entry");
  Gtk::Main::init_gtkmm_internals();
  initAnalytics();
  initQueryCache();
  {
    ImageLoaderOptions images;
    images.proxyPrefix = config::imageProxy();
    ImageLoader::configureShared(std::move(images));
  }
  {
    gchar* manifests = g_build_filename(g_get_user_cache_dir(), config::configFolder().c_str(), "manifests", nullptr);
    StremioConnectionService::setManifestCacheDirectory(manifests);
    g_free(manifests);
  }
  co_await host->channel(plugins::kMediaPlayerLibrariesChannel).invoke("ensureInitialized");
  if (!hostAlive) co_return;
  co_await host->channel(plugins::kWindowManagerChannel).invoke("ensureInitialized");
  if (!hostAlive) co_return;
  embed::startupMark("plugins ready");
  co_await AppEngine::ensureInitialized(options);
  if (!hostAlive) co_return;
  embed::startupMark("engine ready");
  // Edge-to-edge system interface mode: desktop platforms have no such mode.
  // The restore runs beside the first screen: a backend that never answers must not hold a blank
  // window. A refused session sends the shell to sign-in when the answer comes.
  spawn(AppEngine::instance().restoreSignIn());
  AppEngine::instance().keepSessionFresh();
  applyAppTheme(host->assetsPath());
  embed::startupMark("theme and fonts applied");
  rootApp = new KorvelApp(*host, appOptions);
  embed::startupMark("root app built");
  host->setRoot(rootApp->root());
  embed::startupMark("root shown");
  if (auto* window = host->window()) {
    window->signal_hide().connect([] {
      if (rootApp) rootApp->dispose();
    });
  }
}

KorvelApp* runningApp() { return rootApp; }

void tearDownForTesting() {
  delete rootApp;
  rootApp = nullptr;
}

}  // namespace korvel

extern "C" __attribute__((visibility("default"))) void korvel_app_main(korvel::embed::AppHost* host) { korvel::spawn(korvel::startUp(host, {})); }
