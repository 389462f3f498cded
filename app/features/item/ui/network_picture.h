#pragma once
// A picture from the web at a fixed size, with a placeholder (an icon on a dark box) while there
// is none. Only http and https addresses are taken. Loading goes through the program's one image
// loader; until that is in this build every picture shows its placeholder.
#include <gtkmm.h>

#include <optional>
#include <string>

namespace korvel {

class NetworkPicture : public Gtk::Overlay {
 public:
  enum class Fit { Cover, Contain };
  NetworkPicture(int width, int height, const std::string& placeholderIcon, Fit fit = Fit::Cover);

  // An address that is not http or https is treated as none.
  void setUrl(const std::optional<std::string>& url);
  const std::optional<std::string>& url() const { return _url; }
  bool hasPicture() const { return _hasPicture; }
  // Emitted when a given address could not be shown.
  sigc::signal<void()>& signalFailed() { return _failed; }

 private:
  Gtk::Box _placeholder;
  Gtk::Image _icon;
  std::optional<std::string> _url;
  bool _hasPicture = false;
  Fit _fit;
  sigc::signal<void()> _failed;
};

}  // namespace korvel
