#pragma once
// The root of the user interface: the root page stack, the file-open channel, the dark theme with
// Exo 2, and the long-lived services it owns (created at start, disposed at the end).
#include <gtkmm.h>

#include <memory>
#include <string>

#include "platform/core/alive.h"
#include "platform/embed/app_host.h"

namespace korvel {

inline constexpr const char* kFileChannel = "media.korvel.client/file";
inline constexpr const char* kAppTitle = "Korvel";

class KorvelApp {
 public:
  explicit KorvelApp(embed::AppHost& host);
  ~KorvelApp();
  KorvelApp(const KorvelApp&) = delete;
  KorvelApp& operator=(const KorvelApp&) = delete;

  Gtk::Widget& root() { return _rootStack; }
  // The page stack above everything else; an opened file's viewer is pushed here.
  Gtk::Stack& rootNavigator() { return _rootStack; }

  // Shows the first page for the current sign-in state.
  void showStartPage();
  // Pushes the document viewer for a file handed over by the desktop.
  void openFile(const std::string& path);

  // Tears down in the fixed order; safe to call twice.
  void dispose();

  // The file name of `path` without its directory and its last extension.
  static std::string titleForPath(const std::string& path);

 private:
  void registerFileChannel();
  void pushPage(const std::string& name, const std::string& text);

  embed::AppHost& _host;
  Gtk::Stack _rootStack;
  std::vector<std::unique_ptr<Gtk::Widget>> _pages;
  Alive _alive;
  bool _disposed = false;
};

// Applies the dark theme and the packaged Exo 2 font (from `assetsPath`/fonts) to the whole process.
void applyAppTheme(const std::string& assetsPath);

}  // namespace korvel
