#pragma once
// The top of the item page: the backdrop under a darkening gradient, and near its bottom edge the
// poster with the year and the rating beside it.
#include <gtkmm.h>

#include "app/features/connection/types/meta.h"
#include "app/features/item/ui/network_picture.h"

namespace korvel {

class ItemHeader : public Gtk::Overlay {
 public:
  ItemHeader();

  void show(const Meta& item, const std::string& heroTag);
  // Height and side insets for the window's width.
  void setLayout(int height, int inset);

  NetworkPicture& backdrop() { return _backdrop; }
  NetworkPicture& poster() { return _poster; }
  Gtk::Label& year() { return _year; }
  Gtk::Label& rating() { return _rating; }

 private:
  void raiseRow();

  Gtk::Box _base;
  NetworkPicture _backdrop;
  Gtk::Box _gradient;  // drawn by CSS: a window of its own would stack above the row
  Gtk::Box _row{Gtk::ORIENTATION_HORIZONTAL, 16};
  NetworkPicture _poster;
  Gtk::Box _facts{Gtk::ORIENTATION_VERTICAL, 8};
  Gtk::Label _year;
  Gtk::Box _ratingBox{Gtk::ORIENTATION_HORIZONTAL, 4};
  Gtk::Image _star;
  Gtk::Label _rating;
  std::optional<std::string> _posterUrl;
  std::string _hero;
};

}  // namespace korvel
