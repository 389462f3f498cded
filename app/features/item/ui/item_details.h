#pragma once
// The item page's column of text and people: description, additional information, cast, crew and
// trailers, each block only when the item has something for it.
#include <gtkmm.h>

#include <functional>
#include <string>

#include "app/features/connection/types/meta.h"

namespace korvel {

class ItemDetails : public Gtk::Box {
 public:
  // `openTrailer` gets the trailer's YouTube id (already checked).
  explicit ItemDetails(std::function<void(const std::string& ytId)> openTrailer);

  void show(const Meta& item);
  void setInset(int inset);

 private:
  void clear();
  Gtk::Label& heading(const std::string& text);
  Gtk::ScrolledWindow& strip(const std::string& name, int height);

  std::function<void(const std::string&)> _openTrailer;
};

}  // namespace korvel
