/*
 * Builds the text, facts, people and trailers of an item as a vertical column of widgets. Each
 * call to show() empties the column and packs it anew from top to bottom, so the order of the code
 * is the order on screen. The blocks share two helpers, one for a heading and one for a sideways
 * scrolling strip, and both pack what they create before returning it.
 */
#include "app/features/item/ui/item_details.h"

#include "app/features/item/item_images.h"
#include "app/features/item/ui/person_card.h"
#include "app/features/item/ui/trailer_tile.h"

namespace korvel {
namespace {
// The separator goes in only once there is text before it: "Drama" and "Crime" with ", " give
// "Drama, Crime", and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts, const std::string& sep) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : sep) + p;
  return out;
}
}  // namespace

ItemDetails::ItemDetails(std::function<void(const std::string&)> openTrailer)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12), _openTrailer(std::move(openTrailer)) {
  set_name("item-details");
  set_margin_top(16);
  set_margin_bottom(32);
}

void ItemDetails::setInset(int inset) {
  set_margin_start(inset);
  set_margin_end(inset);
}

// get_children() returns its own list, so deleting the widgets does not disturb the loop.
void ItemDetails::clear() {
  // Deleting a managed child takes it out of the box as well.
  for (auto* child : get_children()) delete child;
}

// The heading's text doubles as its widget name, so changing the wording also changes the name it
// can be found by.
Gtk::Label& ItemDetails::heading(const std::string& text) {
  auto* label = Gtk::manage(new Gtk::Label(text));
  label->set_name(text);
  label->set_xalign(0);
  label->get_style_context()->add_class("korvel-heading");
  pack_start(*label, Gtk::PACK_SHRINK);
  return *label;
}

// The strip scrolls sideways only. With vertical scrolling off, the content's own height counts
// too, so the given height is a minimum.
Gtk::ScrolledWindow& ItemDetails::strip(const std::string& name, int height) {
  auto* scroller = Gtk::manage(new Gtk::ScrolledWindow());
  scroller->set_name(name);
  scroller->set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
  scroller->set_size_request(-1, height);
  pack_start(*scroller, Gtk::PACK_SHRINK);
  return *scroller;
}

void ItemDetails::show(const Meta& item) {
  // The old widgets must go first, or a second item would be appended below the previous one.
  clear();
  heading("Description");
  if (item.description) {
    auto* text = Gtk::manage(new Gtk::Label(*item.description));
    text->set_name("description");
    text->set_xalign(0);
    text->set_line_wrap(true);
    text->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    text->set_selectable(true);
    text->get_style_context()->add_class("korvel-body");
    pack_start(*text, Gtk::PACK_SHRINK);
  }

  // Rows are collected before anything is built, so the heading and grid appear only if at least
  // one field is present.
  std::vector<std::pair<std::string, std::string>> rows;
  if (item.genre) rows.emplace_back("Genres", joined(*item.genre, ", "));
  if (item.country) rows.emplace_back("Country", *item.country);
  if (item.runtime) rows.emplace_back("Runtime", *item.runtime);
  if (item.language) rows.emplace_back("Language", *item.language);
  if (!rows.empty()) {
    heading("Additional Information");
    auto* grid = Gtk::manage(new Gtk::Grid());
    grid->set_name("additional-information");
    grid->set_row_spacing(6);
    // The position in the collected list is the grid row, so missing fields leave no gap: with
    // just genres and a runtime, the runtime sits in row 1.
    for (size_t i = 0; i < rows.size(); ++i) {
      auto* label = Gtk::manage(new Gtk::Label(rows[i].first + ":"));
      label->set_xalign(0);
      label->set_size_request(120, -1);
      label->get_style_context()->add_class("korvel-info-label");
      auto* value = Gtk::manage(new Gtk::Label(rows[i].second));
      value->set_name(rows[i].first);
      value->set_xalign(0);
      value->set_line_wrap(true);
      value->set_hexpand(true);
      value->get_style_context()->add_class("korvel-body");
      grid->attach(*label, 0, int(i));
      grid->attach(*value, 1, int(i));
    }
    pack_start(*grid, Gtk::PACK_SHRINK);
  }

  // Generic because cast and crew entries are different types; the role function picks the line
  // that goes with the name. A missing list and an empty one both produce no heading.
  auto people = [this](const std::string& title, const auto& entries, auto role) {
    if (!entries || entries->empty()) return;
    heading(title);
    auto& scroller = strip(title + "-list", 150);
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    for (const auto& entry : *entries)
      box->pack_start(*Gtk::manage(new PersonCard(entry.name, role(entry), item_images::profileImage(entry.profilePath))),
                      Gtk::PACK_SHRINK);
    // A plain box cannot scroll by itself, so GTK puts a viewport around it here.
    scroller.add(*box);
  };
  people("Cast", item.creditsCast, [](const CreditsCast& c) { return c.character; });
  people("Crew", item.creditsCrew, [](const CreditsCrew& c) { return c.department; });

  // Filtered before the heading is made, so an item whose trailer ids are all invalid gets no
  // trailer block.
  std::vector<TrailerStream> trailers;
  if (item.trailerStreams)
    for (const auto& t : *item.trailerStreams)
      if (item_images::isValidYtId(t.ytId)) trailers.push_back(t);
  if (!trailers.empty()) {
    heading("Trailers");
    auto& scroller = strip("Trailers-list", 150);  // the thumbnail and two lines of title beneath
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    for (const auto& trailer : trailers) {
      auto* tile = Gtk::manage(new TrailerTile(trailer.title, item_images::trailerThumbnail(trailer.ytId)));
      // The handler runs long after this local list is gone, so it keeps its own copy of the id.
      std::string id = trailer.ytId;
      tile->signal_clicked().connect([this, id] {
        if (_openTrailer) _openTrailer(id);
      });
      box->pack_start(*tile, Gtk::PACK_SHRINK);
    }
    scroller.add(*box);
  }
  // GTK 3 widgets start hidden, so everything packed above has to be shown explicitly after each
  // rebuild.
  show_all();
}

}  // namespace korvel
