#pragma once
// The catalog picker of the library form: a search field and the folders, each toggled by a
// click. Binds to a FolderListing it does not own.
#include <gtkmm.h>

#include <vector>

#include "app/features/library/folder_listing.h"

namespace korvel {

class FolderSelector : public Gtk::Box {
 public:
  explicit FolderSelector(FolderListing& listing);
  ~FolderSelector() override;

  Gtk::SearchEntry& searchField() { return _search; }
  // The row showing the folder titled `title`, or null.
  Gtk::Button* row(const std::string& title);

 private:
  void render();
  void rebuild();

  FolderListing& _listing;
  Gtk::Label _heading;
  Gtk::SearchEntry _search;
  Gtk::Spinner _spinner;
  Gtk::Label _failed, _empty;
  Gtk::Box _rows{Gtk::ORIENTATION_VERTICAL, 2};
  std::vector<std::unique_ptr<Gtk::Button>> _rowWidgets;
  std::string _shownSignature = "\x01";
  sigc::connection _changed, _rebuild;
};

}  // namespace korvel
