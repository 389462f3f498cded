/*
 * Stacks a web image over a placeholder icon, so the icon shows wherever the image draws nothing.
 * An address is filtered in setUrl and handed to the image widget; a failed load comes back
 * through signalSettled and is passed on as _failed.
 */
#include "app/features/item/ui/network_picture.h"

#include "platform/http/web_url.h"

namespace korvel {

NetworkPicture::NetworkPicture(int width, int height, const std::string& placeholderIcon, Fit fit, double radius) {
  set_size_request(width, height);
  _placeholder.get_style_context()->add_class("korvel-thumb");
  _placeholder.set_hexpand(true);
  _placeholder.set_vexpand(true);
  if (!placeholderIcon.empty()) {
    _icon.set_from_icon_name(placeholderIcon, Gtk::ICON_SIZE_DIALOG);
    // A third of the shorter side, but at least 16: 100 by 100 gives 33, while 30 by 60 gives 10
    // and is raised to 16.
    _icon.set_pixel_size(std::max(16, std::min(width, height) / 3));
  }
  _icon.set_halign(Gtk::ALIGN_CENTER);
  _icon.set_valign(Gtk::ALIGN_CENTER);
  _icon.set_hexpand(true);
  _icon.set_vexpand(true);
  _placeholder.pack_start(_icon, Gtk::PACK_EXPAND_WIDGET);
  _image.setFit(fit == Fit::Cover ? ImageFit::Cover : ImageFit::Contain);
  _image.setCornerRadius(radius);
  _image.set_name("picture");
  add(_placeholder);
  add_overlay(_image);
  set_overlay_pass_through(_image, true);
  // The placeholder fills the picture, but the picture keeps its own size in rows and columns.
  set_hexpand(false);
  set_vexpand(false);
  _image.signalSettled().connect([this](bool ok) {
    if (!ok) _failed.emit();
  });
  show_all();
}

void NetworkPicture::setUrl(const std::optional<std::string>& url) {
  std::optional<std::string> checked;
  // A refused address leaves checked empty, so it is handled just like no address. The same
  // address given again returns early and starts no new load.
  if (url && isWebUrl(*url)) checked = *url;
  if (checked == _url) return;
  _url = checked;
  _image.setUrl(_url.value_or(""));
}

void NetworkPicture::describe(const std::string& what) {
  auto accessible = get_accessible();
  if (!accessible) return;
  accessible->set_role(what.empty() ? Atk::ROLE_PANEL : Atk::ROLE_IMAGE);
  accessible->set_name(what);
  accessible->set_description(what);
}

}  // namespace korvel
