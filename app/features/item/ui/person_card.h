#pragma once
// One person of the cast or crew: a round picture (or a person icon), the name, and the role.
#include <gtkmm.h>

#include <optional>
#include <string>

#include "app/features/item/ui/network_picture.h"

namespace korvel {

class PersonCard : public Gtk::Box {
 public:
  PersonCard(const std::string& name, const std::string& role, const std::optional<std::string>& pictureUrl);

  NetworkPicture& picture() { return _picture; }

 private:
  NetworkPicture _picture;
  Gtk::Label _name;
  Gtk::Label _role;
};

}  // namespace korvel
