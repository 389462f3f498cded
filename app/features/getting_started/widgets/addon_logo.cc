/*
 * Shows the fallback symbol at once and swaps in the picture only when a load succeeds, so a
 * missing, non-web or unreadable logo simply leaves the symbol standing.
 */
#include "app/features/getting_started/widgets/addon_logo.h"

#include "platform/core/log.h"
#include "platform/http/web_url.h"
#include "platform/image/image_loader.h"

namespace korvel {

AddonLogo::AddonLogo(const std::optional<std::string>& url, int size) : _size(size) {
  set_name("addon-logo");
  set_size_request(size, size);
  showFallback();
  if (url && isWebUrl(*url)) spawn(load(*url));
}

void AddonLogo::showFallback() {
  _fallback = true;
  set_from_icon_name("application-x-addon-symbolic", Gtk::ICON_SIZE_DND);
  set_pixel_size(_size);
}

Task<void> AddonLogo::load(std::string url) {
  // Taken before the first suspension: the widget may be destroyed while the picture loads, so
  // members are touched after the wait only if this still holds.
  auto watch = _alive.watch();
  Glib::RefPtr<Gdk::Pixbuf> pixbuf;
  try {
    int px = _size * std::max(1, get_scale_factor());
    pixbuf = co_await ImageLoader::shared().load(url, px, px, _scope.token(), ImageFit::Contain);
  } catch (const std::exception& e) {
    if (watch) log(std::string("Unable to load an add-on logo: ") + e.what());
  }
  if (!watch || !pixbuf) co_return;
  _fallback = false;
  set(pixbuf);
}

}  // namespace korvel
