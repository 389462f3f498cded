#include "app/pages/search_page.h"

#include "app/features/library_list/ui/browse_style.h"
#include "app/pages/home_tab_page.h"
#include "platform/widgets/autofocus.h"

namespace korvel {

namespace {
// Fills a box owned by the caller with a centred icon and a wrapped text. It is meant to run once
// per box, since each call adds another pair.
void fillEmpty(Gtk::Box& box, const char* icon, const std::string& text, const char* name) {
  box.set_name(name);
  box.set_valign(Gtk::ALIGN_CENTER);
  box.set_halign(Gtk::ALIGN_CENTER);
  auto* image = Gtk::manage(new Gtk::Image());
  image->set_from_icon_name(icon, Gtk::ICON_SIZE_DIALOG);
  image->set_pixel_size(80);
  image->get_style_context()->add_class("korvel-muted");
  auto* label = Gtk::manage(new Gtk::Label(text));
  label->get_style_context()->add_class("korvel-empty-title");
  label->set_line_wrap(true);
  label->set_justify(Gtk::JUSTIFY_CENTER);
  box.pack_start(*image, false, false);
  box.pack_start(*label, false, false);
  box.show_all();
}
}  // namespace

SearchPage::SearchPage(std::shared_ptr<LibrarySource> source, unsigned debounceMs, ImageLoader& images)
    : _source(std::move(source)), _images(images) {
  ensureBrowseStyle();
  set_name("SearchPage");
  _state = std::make_unique<SearchState>(_source, QueryClient::instance(), debounceMs);

  _topBar.set_size_request(-1, 76);
  _topBar.set_margin_start(16);
  _topBar.set_margin_end(16);
  _field.set_name("search-field");
  _field.get_style_context()->add_class("korvel-search-field");
  _field.set_placeholder_text("Search for videos, PDFs, or images...");
  _field.set_hexpand(true);
  _field.set_valign(Gtk::ALIGN_CENTER);
  _field.set_size_request(-1, 46);
  _field.set_icon_from_icon_name("system-search-symbolic", Gtk::ENTRY_ICON_PRIMARY);
  _field.set_icon_activatable(false, Gtk::ENTRY_ICON_PRIMARY);
  _field.set_icon_tooltip_text("Clear", Gtk::ENTRY_ICON_SECONDARY);
  _field.signal_changed().connect([this] { _state->_onSearchChanged(_field.get_text()); });
  _field.signal_icon_release().connect([this](Gtk::EntryIconPosition pos, const GdkEventButton*) {
    if (pos != Gtk::ENTRY_ICON_SECONDARY) return;
    _field.set_text("");
    _state->clear();
  });
  _field.signal_focus_in_event().connect([this](GdkEventFocus*) { redraw(); return false; }, false);
  _field.signal_focus_out_event().connect([this](GdkEventFocus*) { redraw(); return false; }, false);
  // Escape in the field clears it, as the clear button does.
  _field.signal_key_press_event().connect(
      [this](GdkEventKey* e) {
        if (e->keyval != GDK_KEY_Escape || _field.get_text().empty()) return false;
        _field.set_text("");
        _state->clear();
        return true;
      },
      false);
  _topBar.pack_start(_field, true, true);
  pack_start(_topBar, false, false);
  _topBar.show_all();

  fillEmpty(_empty, "system-search-symbolic", "Search for your favorite content", "search-empty");
  _emptyScroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _emptyScroller.add(_empty);
  // The body can be pulled down to look for the libraries that support search again.
  _emptyScroller.signal_edge_overshot().connect([this](Gtk::PositionType pos) {
    if (pos == Gtk::POS_TOP) _state->loadLibrariesWhichSupportSearch();
  });
  fillEmpty(_noSearch, "edit-find-symbolic", "None of your libraries supports search", "search-unsupported");
  _body.add(_emptyScroller, "empty");
  _body.add(_noSearch, "unsupported");
  _body.add(_resultsSlot, "results");
  pack_start(_body, true, true);
  _body.show_all();

  _changed = _state->signalChanged().connect([this] { redraw(); });
  focusWhenShown(_field);
  // Each time the tab opens (a click, Ctrl+2), typing goes into the field. Looked at once the
  // switch is over: coming back from a page opened here gives the focus back where it was, and
  // a keyboard user moving along the tab bar stays there.
  signal_map().connect([this] {
    _focusIdle.disconnect();
    _focusIdle = Glib::signal_idle().connect([this] {
      auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
      Gtk::Widget* focus = window ? window->get_focus() : nullptr;
      // A scroller that took the focus on the way (the toolkit's own pick) is no one's choice.
      bool inHere = focus && focus->is_ancestor(*this) && !dynamic_cast<Gtk::ScrolledWindow*>(focus);
      bool onTabBar = false;
      for (Gtk::Widget* w = focus; w && !onTabBar; w = w->get_parent())
        onTabBar = w->get_name() == "top-tab-bar" || w->get_name() == "bottom-tab-bar";
      if (get_mapped() && !inHere && !onTabBar) _field.grab_focus();
      return false;
    });
  });
  _state->loadLibrariesWhichSupportSearch();
  redraw();
}

SearchPage::~SearchPage() {
  _focusIdle.disconnect();
  _changed.disconnect();
  _results.reset();
}

void SearchPage::redraw() {
  // The clear button shows whether the field held text at this redraw.
  bool hasText = !_field.get_text().empty();
  _field.set_icon_from_icon_name(hasText ? "edit-clear-symbolic" : "", Gtk::ENTRY_ICON_SECONDARY);
  if (hasText) {
    _field.set_icon_tooltip_text("Clear", Gtk::ENTRY_ICON_SECONDARY);
    _field.set_icon_activatable(true, Gtk::ENTRY_ICON_SECONDARY);
  }

  const std::string& text = _state->queryText();
  // An empty query is tested first, so the prompt wins over the unsupported notice. An embedded
  // page built earlier stays in its slot, hidden, ready for the next query.
  if (text.empty()) {
    _body.set_visible_child("empty");
    return;
  }
  if (_state->noneSupportsSearch()) {
    _body.set_visible_child("unsupported");
    return;
  }
  // The embedded page is built at the first query that gets this far. Later queries only update
  // it, so the sections of libraries that remain are kept.
  if (!_results) {
    _results = std::make_unique<HomeTabPage>(_source, text, true, _state->libraries(), _images);
    // Pulling the results down looks for the libraries that support search again.
    _results->scroller().signal_edge_overshot().connect([this](Gtk::PositionType pos) {
      // The embedded page has its own handler for the same pull and reloads itself there; this one
      // adds the search for suitable libraries.
      if (pos == Gtk::POS_TOP) _state->loadLibrariesWhichSupportSearch();
    });
    _resultsSlot.pack_start(*_results, true, true);
    _results->show();
  } else {
    _results->setInputs(text, _state->libraries());
  }
  // Switches over last, once the embedded page has the current text and libraries.
  _body.set_visible_child("results");
}

}  // namespace korvel
