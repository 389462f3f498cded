/*
 * Builds a titled, scrolling list of choices as a page and opens it in a bottom sheet. Rows are
 * appended in the order of the choices, so a row's index is also the choice's index. A picked row
 * goes past the activate handler, if one is set, and then closes the page with its index, which
 * the completion callback hands to onChosen. The status line and extra controls sit outside the
 * scroller, so they stay put while the list scrolls.
 */
#include "app/features/doc_viewer/video/widgets/choice_sheet.h"

#include "platform/widgets/bottom_sheet.h"

namespace korvel {

ChoiceSheet::ChoiceSheet(const std::string& title, const std::vector<SheetChoice>& choices, int height) {
  set_name(title);
  set_orientation(Gtk::ORIENTATION_VERTICAL);
  set_spacing(8);
  set_size_request(-1, height);
  // Off the card's edges, as the other sheets' titles and lists are.
  set_margin_start(16);
  set_margin_end(16);
  set_margin_top(12);
  set_margin_bottom(12);
  _title.set_text(title);
  _title.set_name("sheet-title");
  _title.set_xalign(0);
  _title.get_style_context()->add_class("korvel-dialog-title");
  pack_start(_title, false, false);
  _list.set_selection_mode(Gtk::SELECTION_NONE);
  _list.set_activate_on_single_click(true);
  for (size_t i = 0; i < choices.size(); ++i) {
    auto* row = Gtk::manage(new Gtk::ListBoxRow());
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
    auto* mark = Gtk::manage(new Gtk::Image());
    mark->set_from_icon_name(choices[i].marked ? "object-select-symbolic" : "", Gtk::ICON_SIZE_BUTTON);
    // Holds the column open in unmarked rows too, so that the labels line up.
    mark->set_size_request(16, 16);
    auto* label = Gtk::manage(new Gtk::Label(choices[i].label));
    label->set_xalign(0);
    box->pack_start(*mark, false, false);
    box->pack_start(*label, true, true);
    box->set_margin_top(8);
    box->set_margin_bottom(8);
    row->add(*box);
    row->set_name(choices[i].label);
    // Screen readers hear which entry is the current one.
    row->get_accessible()->set_name(choices[i].label + (choices[i].marked ? ", current" : ""));
    if (choices[i].marked) row->get_style_context()->add_class("korvel-marked");
    _list.append(*row);
  }
  _list.signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
    size_t index = size_t(row->get_index());
    if (!_activate || _activate(index)) close(index);
  });
  _scroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _scroller.add(_list);
  pack_start(_scroller, true, true);
  _status.set_name("sheet-status");
  _status.set_xalign(0);
  _status.set_line_wrap(true);
  pack_start(_status, false, false);
  show_all();
  // show_all() has just shown the empty status line as well; it stays hidden until setStatus()
  // gets text.
  _status.hide();
}

// Packed from the end: the first widget added lies lowest and later ones stack above it. show()
// does not reach the widget's children.
void ChoiceSheet::addExtra(Gtk::Widget& widget) {
  widget.set_margin_start(16);
  widget.set_margin_end(16);
  widget.set_margin_bottom(6);
  pack_end(widget, false, false);
  widget.show();
}

void ChoiceSheet::setStatus(const std::string& text, bool error) {
  _status.set_text(text);
  auto style = _status.get_style_context();
  if (error) style->add_class("korvel-error-text");
  else style->remove_class("korvel-error-text");
  _status.set_visible(!text.empty());
}

ChoiceSheet& openChoiceSheet(Gtk::Widget& from, const std::string& title, const std::vector<SheetChoice>& choices,
                             std::function<void(size_t)> onChosen) {
  Gtk::Widget* top = from.get_toplevel();
  // A window 1080 px high gives a sheet of 432 px.
  int height = top ? top->get_allocated_height() * 40 / 100 : 288;
  auto sheet = std::make_unique<ChoiceSheet>(title, choices, height);
  ChoiceSheet& raw = *sheet;
  SheetOptions options;
  // The index has to arrive as a size_t: any_cast yields null for another type or an empty result,
  // and onChosen is then skipped.
  openBottomSheet(from, std::move(sheet), options, [onChosen = std::move(onChosen)](std::any result) {
    if (auto* index = std::any_cast<size_t>(&result)) onChosen(*index);
  });
  return raw;
}

}  // namespace korvel
