#include "app/features/getting_started/widgets/addon_logo.h"

#include "app/features/library/manifest_fetch.h"
#include "platform/core/log.h"

namespace korvel {

namespace {
constexpr size_t kMaxLogoBytes = 2u << 20;
constexpr unsigned kLogoTimeoutMs = 15000;
}  // namespace

AddonLogo::AddonLogo(const std::optional<std::string>& url, int size) : _size(size) {
  set_name("addon-logo");
  set_size_request(size, size);
  showFallback();
  if (url && (url->rfind("http://", 0) == 0 || url->rfind("https://", 0) == 0)) spawn(load(*url));
}

void AddonLogo::showFallback() {
  _fallback = true;
  set_from_icon_name("application-x-addon-symbolic", Gtk::ICON_SIZE_DND);
  set_pixel_size(_size);
}

Task<void> AddonLogo::load(std::string url) {
  auto watch = _alive.watch();
  Glib::RefPtr<Gdk::Pixbuf> pixbuf;
  try {
    HttpResponse r = co_await getWithTimeout(HttpClient::shared(), url, kLogoTimeoutMs, _scope.token(), kMaxLogoBytes);
    if (r.status == 200 && !r.body.empty() && r.body.size() <= kMaxLogoBytes) {
      auto loader = Gdk::PixbufLoader::create();
      int size = _size;
      loader->signal_size_prepared().connect([&loader, size](int w, int h) {
        if (w <= 0 || h <= 0) return;
        double scale = std::min(double(size) / w, double(size) / h);
        loader->set_size(std::max(1, int(w * scale)), std::max(1, int(h * scale)));
      });
      loader->write(reinterpret_cast<const guint8*>(r.body.data()), r.body.size());
      loader->close();
      pixbuf = loader->get_pixbuf();
    }
  } catch (const std::exception& e) {
    log(std::string("Unable to load an add-on logo: ") + e.what());
  }
  if (!watch || !pixbuf) co_return;
  _fallback = false;
  set(pixbuf);
}

}  // namespace korvel
