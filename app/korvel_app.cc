#include "app/korvel_app.h"

#include "app/features/watch_history/vexa_watch_history.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <glib.h>

#include "app/engine/app_engine.h"
#include "app/features/downloads/download_service.h"
#include "app/features/doc_viewer/ui/doc_viewer.h"
#include "app/utils/languages.h"
#include "platform/core/async.h"
#include "platform/router/page.h"
#include "platform/widgets/css_resource.h"
#include "platform/widgets/dark_theme.h"

namespace korvel {

void applyAppTheme(const std::string& assetsPath) {
  if (!assetsPath.empty()) {
    gchar* fonts = g_build_filename(assetsPath.c_str(), "fonts", nullptr);
    FcConfigAppFontAddDir(nullptr, reinterpret_cast<const FcChar8*>(fonts));
    g_free(fonts);
    // Pango built its font map before the app's fonts were added; make it look again.
    if (auto* map = pango_cairo_font_map_get_default(); PANGO_IS_FC_FONT_MAP(map))
      pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
  }
  preferDarkTheme();
  installCssResource("/media/korvel/client/app/app.css");
  if (!g_get_application_name() || std::string(g_get_application_name()) != kAppTitle) g_set_application_name(kAppTitle);
}

KorvelApp::KorvelApp(embed::AppHost& host, Options options) : _host(host) {
  setLanguagesAssetsDir(host.assetsPath());
  _messages.set_name("KorvelApp");
  _messages.set_hexpand(true);
  _messages.set_vexpand(true);
  // In this order: the download service starts (not awaited; it arrives with downloads), the
  // watch-history service, the file-open channel, the router.
  _downloads = DownloadService::instance();
  spawn(_downloads->initialize());
  if (AppEngine::initialized()) {
    AppEngine& engine = AppEngine::instance();
    _watchHistory = VexaWatchHistory::create(engine.pb, engine._databaseProvider.database, engine.preferencesHandle());
    BaseWatchHistory::setInstance(_watchHistory);
    _downloads->followPreferences(engine.pb.authStore());
    auto watch = _alive.watch();
    engine._databaseProvider.database->onProblem([this, watch](const std::string& message) {
      if (watch) _messages.showMessage(Message(message, 12000, MessageKind::Error));
    });
  }
  registerFileChannel();
  if (!options.routes.host) options.routes.host = &host;
  _router = createRouter(options.routes);
  _messages.add(_router->widget());
  _router->widget().show();
  _messages.show();
  // A back request with nothing left to pop leaves the program: its window closes.
  _leave = _router->signalLeave().connect([this] {
    if (auto* window = _host.window()) window->close();
  });
  // A session cleared while a signed-in screen shows (a refused restore) leads to sign-in. Posted:
  // the clear may come from inside a handler of the page this replaces.
  if (AppEngine::initialized()) {
    auto watch = _alive.watch();
    _session = AppEngine::instance().pb.authStore().subscribe([this, watch](const AuthEvent& event) {
      if (!event.record.is_null()) return;
      postToMainLoop([this, watch] {
        if (watch && _router && !AppEngine::instance().pb.authStore().isValid() && _router->location() != "/signin" &&
            _router->location() != "/signup")
          _router->go("/signin");
      });
    });
  }
}

KorvelApp::~KorvelApp() { dispose(); }

void KorvelApp::dispose() {
  if (_disposed) return;
  _disposed = true;
  _alive.kill();
  _session.reset();
  _host.channel(kFileChannel).setHandler(nullptr);
  // In this order: the download service, the watch-history service, the router.
  if (_downloads) _downloads->dispose();
  if (DownloadService::instance() == _downloads) DownloadService::setInstance(nullptr);
  if (_watchHistory) {
    _watchHistory->dispose();
    if (BaseWatchHistory::instance() == _watchHistory) BaseWatchHistory::setInstance(nullptr);
  }
  _leave.disconnect();
  if (_router) {
    _messages.remove();
    _router.reset();
  }
}

std::string KorvelApp::titleForPath(const std::string& path) {
  gchar* base = g_path_get_basename(path.c_str());
  std::string name = base;
  g_free(base);
  auto dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

void KorvelApp::registerFileChannel() {
  auto watch = _alive.watch();
  _host.channel(kFileChannel).setHandler([this, watch](const std::string& method, const nlohmann::json& args) -> Task<nlohmann::json> {
    if (method != "openFile" || args.is_null() || !watch) co_return nullptr;
    if (!args.is_object() || !args.contains("path") || !args["path"].is_string())
      throw std::invalid_argument("openFile needs a map with a string \"path\"");
    openFile(args["path"].get<std::string>());
    co_return nullptr;
  });
}

void KorvelApp::openFile(const std::string& path) {
  if (!_router) return;
  _router->rootNavigator().push(
      std::make_unique<DocViewer>(std::make_shared<FileSource>(titleForPath(path), "external", path)));
}

}  // namespace korvel
