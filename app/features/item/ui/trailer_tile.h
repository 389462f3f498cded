#pragma once
// A trailer: its thumbnail (or the placeholder's play icon) with the title beneath, clear of it;
// pressing it opens the trailer in the browser.
#include <gtkmm.h>

#include <optional>
#include <string>

#include "app/features/item/ui/network_picture.h"

namespace korvel {

class TrailerTile : public Gtk::Button {
 public:
  TrailerTile(const std::string& title, const std::optional<std::string>& thumbnailUrl);

 private:
  Gtk::Box _box{Gtk::ORIENTATION_VERTICAL, 6};
  NetworkPicture _thumbnail;
  Gtk::Label _title;
};

}  // namespace korvel
