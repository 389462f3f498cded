#pragma once
// A trailer: its thumbnail with the title over it; pressing it opens the trailer in the browser.
#include <gtkmm.h>

#include <optional>
#include <string>

#include "app/features/item/ui/network_picture.h"

namespace korvel {

class TrailerTile : public Gtk::Button {
 public:
  TrailerTile(const std::string& title, const std::optional<std::string>& thumbnailUrl);

 private:
  Gtk::Overlay _overlay;
  NetworkPicture _thumbnail;
  Gtk::Label _title;
};

}  // namespace korvel
