/*
 * Builds one library row: a drag handle, the title taking the free width, and two icon buttons.
 * The card only lays them out and leaves the clicks to its owner.
 */
#include "app/features/connections/ui/library_card.h"

namespace korvel {

LibraryCard::LibraryCard(const std::string& title) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8), _titleText(title) {
  set_name("LibraryCard");
  get_style_context()->add_class("korvel-library-card");
  _handle.set_from_icon_name("list-drag-handle-symbolic", Gtk::ICON_SIZE_BUTTON);
  _handle.set_tooltip_text("Drag, or Alt+Up / Alt+Down, to change the order");
  _title.set_text(title);
  _title.set_name("library-title");
  _title.set_xalign(0);
  _title.set_ellipsize(Pango::ELLIPSIZE_END);
  // The icon buttons have no text, so one string serves as widget name, tooltip and accessible
  // name.
  auto icon = [](Gtk::Button& b, const char* iconName, const char* name) {
    b.set_image_from_icon_name(iconName);
    b.set_name(name);
    b.set_tooltip_text(name);
    b.get_accessible()->set_name(name);
    b.set_relief(Gtk::RELIEF_NONE);
  };
  icon(_rename, "document-edit-symbolic", "Rename");
  icon(_delete, "user-trash-symbolic", "Delete");
  pack_start(_handle, false, false);
  pack_start(_title, true, true);
  // pack_end() fills from the end inwards, so "Delete" is packed first to stand outermost, with
  // "Rename" before it.
  pack_end(_delete, false, false);
  pack_end(_rename, false, false);
  show_all();
}

}  // namespace korvel
