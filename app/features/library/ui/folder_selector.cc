/*
 * Shows a FolderListing as a column of widgets and sends the user's input back to it. Typed text
 * goes to setSearch() and a clicked row to toggle(); the listing's change signal then leads to
 * render(). render() updates the spinner and messages at once but leaves the rows to rebuild(),
 * run from an idle callback. _shownSignature records what the rows currently show, so a change
 * that leaves them the same costs no rebuild.
 */
#include "app/features/library/ui/folder_selector.h"

namespace korvel {

FolderSelector::FolderSelector(FolderListing& listing) : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6), _listing(listing) {
  set_name("FolderSelector");
  _heading.set_text("Select");
  _heading.set_xalign(0);
  _heading.get_style_context()->add_class("korvel-section-heading");
  _search.set_placeholder_text("Search folders...");
  _search.set_name("Search folders...");
  _search.signal_changed().connect([this] { _listing.setSearch(_search.get_text()); });
  _spinner.set_name("folders-spinner");
  _spinner.set_size_request(32, 32);
  _spinner.set_halign(Gtk::ALIGN_CENTER);
  _failed.set_text("Failed to load folders");
  _failed.set_name("folders-failed");
  _failed.set_xalign(0);
  _failed.get_style_context()->add_class("korvel-error-text");
  _empty.set_text("No folders available");
  _empty.set_name("folders-empty");
  _empty.set_xalign(0);
  _rows.set_name("folders");
  pack_start(_heading, false, false);
  pack_start(_search, false, false);
  pack_start(_spinner, false, false);
  pack_start(_failed, false, false);
  pack_start(_empty, false, false);
  pack_start(_rows, false, false);
  // Must come before render(): show_all() also reveals the spinner and both messages, and render()
  // then hides those that don't fit the status.
  show_all();
  _changed = _listing.signalChanged().connect([this] { render(); });
  render();
}

// Both callbacks capture this, and the listing outlives the widget, so neither a late change nor a
// pending idle rebuild may still fire.
FolderSelector::~FolderSelector() {
  _changed.disconnect();
  _rebuild.disconnect();
}

// Matches on the tooltip, which rebuild() sets to the title; with equal titles the first row wins.
// The pointer is good only until the next rebuild(), which destroys the buttons.
Gtk::Button* FolderSelector::row(const std::string& title) {
  for (auto& r : _rowWidgets)
    if (r->get_tooltip_text() == title) return r.get();
  return nullptr;
}

void FolderSelector::render() {
  auto status = _listing.status();
  bool loading = status == FolderListing::Status::Loading;
  _spinner.set_visible(loading);
  if (loading) _spinner.start();
  else _spinner.stop();
  _failed.set_visible(status == FolderListing::Status::Failed);
  auto shown = _listing.shown();
  _empty.set_visible(status == FolderListing::Status::Loaded && shown.empty());
  // One line per folder, with "*" after a selected key: a selected "a" and a plain "b" give
  // "a*\nb\n". It stays empty unless the status is Loaded. rebuild() must compose it the same way,
  // or the comparison below would never match.
  std::string signature;
  if (status == FolderListing::Status::Loaded)
    for (const auto& f : shown) signature += f.key() + (_listing.selection().isSelected(f.key()) ? "*" : "") + '\n';
  // A pending rebuild reads the listing when it runs, so it covers this change too. The initial
  // "\x01" differs from an empty signature, so the first render() gets past this test.
  if (signature == _shownSignature || _rebuild.connected()) return;
  // Rebuilt from the main loop: the change may come from a row's own click.
  _rebuild = Glib::signal_idle().connect([this] {
    rebuild();
    // One run only: the idle source is removed, and a later render() can schedule again.
    return false;
  });
}

void FolderSelector::rebuild() {
  _rowWidgets.clear();
  std::string signature;
  if (_listing.status() != FolderListing::Status::Loaded) {
    _shownSignature = signature;
    return;
  }
  for (const auto& f : _listing.shown()) {
    bool selected = _listing.selection().isSelected(f.key());
    signature += f.key() + (selected ? "*" : "") + '\n';
    auto row = std::make_unique<Gtk::Button>();
    row->set_name("folder");
    row->set_relief(Gtk::RELIEF_NONE);
    row->set_tooltip_text(f.title);
    row->get_style_context()->add_class("korvel-folder-row");
    if (selected) row->get_style_context()->add_class("selected");
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));
    auto* icon = Gtk::manage(new Gtk::Image());
    icon->set_from_icon_name("camera-video-symbolic", Gtk::ICON_SIZE_BUTTON);
    auto* title = Gtk::manage(new Gtk::Label(f.title));
    title->set_xalign(0);
    title->set_ellipsize(Pango::ELLIPSIZE_END);
    auto* mark = Gtk::manage(new Gtk::Image());
    mark->set_from_icon_name(selected ? "object-select-symbolic" : "radio-symbolic", Gtk::ICON_SIZE_BUTTON);
    mark->set_name(selected ? "selected-mark" : "unselected-mark");
    box->pack_start(*icon, false, false);
    box->pack_start(*title, true, true);
    box->pack_end(*mark, false, false);
    row->add(*box);
    row->get_accessible()->set_name(f.title + (selected ? ", selected" : ""));
    // Copied because the click handler outlives the loop's folder reference.
    std::string key = f.key();
    row->signal_clicked().connect([this, key] { _listing.toggle(key); });
    _rows.pack_start(*row, false, false);
    row->show_all();
    _rowWidgets.push_back(std::move(row));
  }
  _shownSignature = signature;
}

}  // namespace korvel
