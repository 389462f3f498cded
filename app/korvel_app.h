#pragma once
// The root of the user interface: the router (its root page stack under rootNavigatorKey) inside
// the window's message bar host, the file-open channel, the dark theme with Exo 2, and the
// long-lived services it owns (created at start, disposed at the end).
#include <gtkmm.h>

#include <memory>
#include <string>

#include "app/routes.h"
#include "platform/backend/auth_store.h"
#include "platform/core/alive.h"
#include "platform/embed/app_host.h"
#include "platform/widgets/message_bar.h"

namespace korvel {

class VexaWatchHistory;
class DownloadService;

inline constexpr const char* kFileChannel = "media.korvel.client/file";
inline constexpr const char* kAppTitle = "Korvel";

struct KorvelAppOptions {
  RouteOptions routes;
};

class KorvelApp {
 public:
  using Options = KorvelAppOptions;

  explicit KorvelApp(embed::AppHost& host, Options options = {});
  ~KorvelApp();
  KorvelApp(const KorvelApp&) = delete;
  KorvelApp& operator=(const KorvelApp&) = delete;

  Gtk::Widget& root() { return _messages; }
  // Null once disposed.
  Router* router() { return _router.get(); }
  // The host whose channels reach the native halves (window manager, URL launcher…).
  embed::AppHost& host() { return _host; }
  // The page stack above everything else; an opened file's viewer is pushed here.
  Navigator& rootNavigator() { return _router->rootNavigator(); }

  // Pushes the document viewer for a file handed over by the desktop.
  void openFile(const std::string& path);

  // Tears down in the fixed order; safe to call twice.
  void dispose();

  // The file name of `path` without its directory and its last extension.
  static std::string titleForPath(const std::string& path);

 private:
  void registerFileChannel();

  embed::AppHost& _host;
  MessageBarHost _messages;
  std::shared_ptr<DownloadService> _downloads;
  std::shared_ptr<VexaWatchHistory> _watchHistory;
  std::unique_ptr<Router> _router;
  sigc::connection _leave;
  AuthStore::Subscription _session;
  Alive _alive;
  bool _disposed = false;
};

// Applies the dark theme and the packaged Exo 2 font (from `assetsPath`/fonts) to the whole process.
void applyAppTheme(const std::string& assetsPath);

}  // namespace korvel
