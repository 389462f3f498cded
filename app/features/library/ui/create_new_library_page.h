/*
 * Declares a page that owns both the state of the form and the widgets showing it. What is drawn
 * comes from the state through render(), while save() takes the typed name from the field to the
 * state.
 */
#pragma once
// "Create Library": a library by hand from a name, an icon, content types and chosen catalogs.
#include <gtkmm.h>

#include <memory>
#include <vector>

#include "app/features/library/create_new_library_state.h"
#include "app/features/library/ui/folder_selector.h"
#include "platform/router/page.h"
#include "platform/widgets/busy_button.h"
#include "platform/widgets/chips.h"
#include "platform/widgets/form.h"

namespace korvel {

class CreateNewLibraryPage : public Page {
 public:
  CreateNewLibraryPage(std::unique_ptr<CreateNewLibraryState> state, std::function<void()> onCreated);

  CreateNewLibraryState& state() { return *_state; }
  FormField& nameField() { return _name; }
  BusyButton& saveButton() { return _save; }
  FolderSelector& folderSelector() { return _folders; }
  // Null when no content type has that name.
  Chip* typeChip(const std::string& name);
  std::vector<Chip*> iconChips();

 private:
  void render();
  Task<void> save();

  // Declared before _folders, which is built from it, and so destroyed after it.
  std::unique_ptr<CreateNewLibraryState> _state;
  std::function<void()> _onCreated;
  Gtk::Box _bar{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Button _close;
  Gtk::Label _title;
  Gtk::Box _column{Gtk::ORIENTATION_VERTICAL, 10};
  Gtk::Label _nameLabel;
  FormField _name;
  Form _form;
  Gtk::Label _iconHeading, _typeHeading;
  Gtk::ScrolledWindow _iconScroll;
  Gtk::Box _icons{Gtk::ORIENTATION_HORIZONTAL, 6};
  Gtk::Box _types{Gtk::ORIENTATION_HORIZONTAL, 8};
  // Owned here and not by the boxes that display them. The icon chips stay in the order of
  // libraryIcons().
  std::vector<std::unique_ptr<Chip>> _iconChips, _typeChips;
  FolderSelector _folders;
  BusyButton _save{"SAVE"};
  Alive _alive;
};

}  // namespace korvel
