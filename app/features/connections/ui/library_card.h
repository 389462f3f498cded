#pragma once
// One library of a connection: its title, rename (pencil) and delete (bin).
#include <gtkmm.h>

#include <string>

namespace korvel {

class LibraryCard : public Gtk::Box {
 public:
  explicit LibraryCard(const std::string& title);
  Gtk::Button& renameButton() { return _rename; }
  Gtk::Button& deleteButton() { return _delete; }
  const std::string& title() const { return _titleText; }

 private:
  std::string _titleText;
  Gtk::Image _handle;
  Gtk::Label _title;
  Gtk::Button _rename, _delete;
};

}  // namespace korvel
