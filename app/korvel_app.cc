#include "app/korvel_app.h"

#include <fontconfig/fontconfig.h>
#include <glib.h>

#include "app/engine/app_engine.h"

namespace korvel {

void applyAppTheme(const std::string& assetsPath) {
  if (!assetsPath.empty()) {
    gchar* fonts = g_build_filename(assetsPath.c_str(), "fonts", nullptr);
    FcConfigAppFontAddDir(nullptr, reinterpret_cast<const FcChar8*>(fonts));
    g_free(fonts);
  }
  auto settings = Gtk::Settings::get_default();
  if (settings) settings->property_gtk_application_prefer_dark_theme() = true;
  auto css = Gtk::CssProvider::create();
  css->load_from_data("* { font-family: \"Exo 2\", sans-serif; }");
  if (auto screen = Gdk::Screen::get_default())
    Gtk::StyleContext::add_provider_for_screen(screen, css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  if (!g_get_application_name() || std::string(g_get_application_name()) != kAppTitle) g_set_application_name(kAppTitle);
}

KorvelApp::KorvelApp(embed::AppHost& host) : _host(host) {
  _rootStack.set_name("rootNavigator");
  _rootStack.set_hexpand(true);
  _rootStack.set_vexpand(true);
  // Root state, in order: downloads and watch history arrive with their services; then the
  // file-open channel; then the pages.
  registerFileChannel();
  showStartPage();
  _rootStack.show_all();
}

KorvelApp::~KorvelApp() { dispose(); }

void KorvelApp::dispose() {
  if (_disposed) return;
  _disposed = true;
  _alive.kill();
  _host.channel(kFileChannel).setHandler(nullptr);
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

void KorvelApp::pushPage(const std::string& name, const std::string& text) {
  auto page = std::make_unique<Gtk::Label>(text);
  page->set_name(name);
  page->show();
  _rootStack.add(*page, name + std::to_string(_pages.size()));
  _rootStack.set_visible_child(*page);
  _pages.push_back(std::move(page));
}

void KorvelApp::showStartPage() {
  bool signedIn = AppEngine::initialized() && AppEngine::instance().pb.authStore().isValid();
  if (signedIn) pushPage("HomeTabPage", "Home");
  else pushPage("SignInPage", "Sign in");
}

void KorvelApp::openFile(const std::string& path) {
  // The document viewer, given the file with id "external" and its title.
  pushPage("DocViewerPage", titleForPath(path));
  _pages.back()->set_tooltip_text(path);
  _pages.back()->set_data("korvel-doc-id", const_cast<char*>("external"));
}

}  // namespace korvel
