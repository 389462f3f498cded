#pragma once
// One added add-on: logo, name, address, its resource kinds and a remove button.
#include <gtkmm.h>

#include "app/features/getting_started/addon_entry.h"
#include "app/features/getting_started/widgets/addon_logo.h"

namespace korvel {

class AddonCard : public Gtk::Box {
 public:
  explicit AddonCard(const AddonEntry& entry);
  Gtk::Button& removeButton() { return _remove; }

 private:
  AddonLogo _logo;
  Gtk::Box _text{Gtk::ORIENTATION_VERTICAL, 2};
  Gtk::Label _name, _url, _failure;
  Gtk::Box _types{Gtk::ORIENTATION_HORIZONTAL, 4};
  Gtk::Button _remove;
};

}  // namespace korvel
