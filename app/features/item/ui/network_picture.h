#pragma once
// A picture from the web at a fixed size through the program's one image loader, over a
// placeholder (an icon on a dark box) that shows while there is none or when it cannot be loaded.
// Only http and https addresses are taken.
#include <gtkmm.h>

#include <optional>
#include <string>

#include "platform/widgets/network_image.h"

namespace korvel {

class NetworkPicture : public Gtk::Overlay {
 public:
  enum class Fit { Cover, Contain };
  NetworkPicture(int width, int height, const std::string& placeholderIcon, Fit fit = Fit::Cover, double radius = 0);

  // An address that is not http or https is treated as none.
  void setUrl(const std::optional<std::string>& url);
  const std::optional<std::string>& url() const { return _url; }
  // What the picture shows, for a screen reader: it then reads as an image by that name. A
  // picture without one is decoration.
  void describe(const std::string& what);
  bool hasPicture() const { return _image.hasPicture(); }
  // Emitted when a given address could not be shown.
  sigc::signal<void()>& signalFailed() { return _failed; }

 private:
  Gtk::Box _placeholder;
  Gtk::Image _icon;
  NetworkImage _image;
  std::optional<std::string> _url;
  sigc::signal<void()> _failed;
};

}  // namespace korvel
