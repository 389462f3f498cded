#include "app/pages/home_tab_page.h"

#include <algorithm>

#include "app/engine/app_engine.h"
#include "app/features/getting_started/ui/getting_started_screen.h"
#include "app/features/library_list/ui/browse_style.h"
#include "app/features/library_list/ui/continue_watching_row.h"
#include "app/features/library_list/library_layout.h"
#include "app/features/library_list/library_reads.h"
#include "app/features/library_list/ui/render_library_list.h"
#include "app/pages/show_more_page.h"
#include "platform/router/navigator.h"

namespace korvel {

struct HomeTabPage::Section {
  std::string libraryId;
  std::optional<LibraryRecord> library;  // the latest read of it
  bool headed = false;  // its title line is made
  bool built = false;   // its row is made (and reads its catalog)
  Gtk::Box box{Gtk::ORIENTATION_VERTICAL};
  // Made with the title line: a far section of a long home is its box alone.
  struct Header {
    Gtk::Box line{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Label title;
    Gtk::Button showMore{"Show more"};
    Gtk::Box place;  // where the row will be, until it is built
  };
  std::unique_ptr<Header> header;
  std::unique_ptr<RenderLibraryList> list;
};

namespace {
// A title line's height, until one is laid out (its label and the space below it).
constexpr int kHeaderHeight = 40;

// Puts an icon and a label into a button that has no child yet. The inner widgets are managed, so
// their containers own them; the returned pointer is the button passed in.
Gtk::Button* iconButton(Gtk::Button& button, const char* icon, const char* label) {
  auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
  auto* image = Gtk::manage(new Gtk::Image());
  image->set_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
  box->pack_start(*image, false, false);
  box->pack_start(*Gtk::manage(new Gtk::Label(label)), false, false);
  button.add(*box);
  box->show_all();
  return &button;
}
}  // namespace

HomeTabPage::HomeTabPage(std::shared_ptr<LibrarySource> source, std::optional<std::string> search, bool hideAppBar,
                         std::optional<LibraryRecordResponse> libraries, ImageLoader& images)
    : _source(std::move(source)), _hideAppBar(hideAppBar), _images(images) {
  ensureBrowseStyle();
  set_name("HomeTabPage");

  _title.set_name("app-title");
  _title.get_style_context()->add_class("korvel-home-title");
  _title.set_xalign(0);
  _titleBar.set_margin_start(16);
  _titleBar.set_margin_top(12);
  _titleBar.set_margin_bottom(4);
  _titleBar.pack_start(_title, false, false);
  _title.show();
  _titleBar.set_no_show_all(true);
  pack_start(_titleBar, false, false);

  _loading.set_name("home-loading");
  _stack.add(_loading, "loading");

  _failure.set_name("home-failure");
  _failure.set_valign(Gtk::ALIGN_CENTER);
  _failure.set_halign(Gtk::ALIGN_CENTER);
  auto* icon = Gtk::manage(new Gtk::Image());
  icon->set_from_icon_name("dialog-error-symbolic", Gtk::ICON_SIZE_DIALOG);
  icon->set_pixel_size(60);
  icon->get_style_context()->add_class("korvel-home-error-icon");
  auto* oops = Gtk::manage(new Gtk::Label());
  oops->set_markup("<b>Oops! Something went wrong</b>");
  _failureText.set_name("home-failure-text");
  _failureText.set_line_wrap(true);
  _failureText.set_max_width_chars(80);
  _failureText.set_selectable(true);
  _failureText.set_justify(Gtk::JUSTIFY_CENTER);
  _tryAgain.set_name("Try Again");
  iconButton(_tryAgain, "view-refresh-symbolic", "Try Again");
  _tryAgain.set_halign(Gtk::ALIGN_CENTER);
  _tryAgain.signal_clicked().connect([this] { _state->reload(); });
  _failure.pack_start(*icon, false, false);
  _failure.pack_start(*oops, false, false);
  _failure.pack_start(_failureText, false, false);
  _failure.pack_start(_tryAgain, false, false);
  _failure.show_all();
  _stack.add(_failure, "failure");

  _sections.set_margin_start(16);
  _sections.set_margin_end(16);
  _sections.set_margin_top(8);
  _sections.set_margin_bottom(8);
  _nothingFound.set_name("search-nothing-found");
  _nothingFound.get_style_context()->add_class("korvel-empty-title");
  _nothingFound.set_line_wrap(true);
  _nothingFound.set_justify(Gtk::JUSTIFY_CENTER);
  _nothingFound.set_margin_top(48);
  _nothingFound.set_no_show_all(true);
  _scroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _scroller.set_name("home-libraries");
  _scroller.add(_sections);
  _sections.show();
  // Sections are built as they come into view.
  _scroller.get_vadjustment()->signal_value_changed().connect([this] { scheduleBuild(); });
  _scroller.get_vadjustment()->signal_changed().connect([this] { scheduleBuild(); });
  _sections.signal_size_allocate().connect([this](Gtk::Allocation&) { scheduleBuild(); });
  if (!search && AppEngine::initialized()) {
    auto database = AppEngine::instance()._databaseProvider.database;
    auto rows = [database](int64_t min, int64_t max, int limit) {
      return database->watchHistoryQueries().getInProgress(min, max, limit);
    };
    _continue = std::make_unique<ContinueWatchingRow>(std::make_unique<ContinueWatchingState>(_source, rows), _images);
    _sections.pack_start(*_continue, false, false);
    _sections.reorder_child(*_continue, 0);  // first, above the libraries (and the empty search line)
  }
  _sections.pack_start(_nothingFound, false, false);
  // Pulling down past the top reads the libraries again.
  _scroller.signal_edge_overshot().connect([this](Gtk::PositionType pos) {
    if (pos != Gtk::POS_TOP) return;
    _state->reload();
    if (!_continue) return;
    _continue->state().forgetItems();
    _continue->state().reload();
  });
  _stack.add(_scroller, "libraries");

  _gettingStarted.set_name("home-getting-started");
  _stack.add(_gettingStarted, "getting-started");

  pack_start(_stack, true, true);
  _stack.show_all();

  _state = std::make_unique<HomeState>(_source, std::move(search), std::move(libraries));
  _changed = _state->signalChanged().connect([this] { refresh(); });
  _widthWatch = std::make_unique<WindowWidthWatch>(*this, [this](int w) {
    _width = w;
    applyTitleBar();
  });
  // Each build of the tab reads the libraries fresh, once its first frame is out.
  _firstFrame = signal_draw().connect(
      [this](const Cairo::RefPtr<Cairo::Context>&) {
        _firstFrame.disconnect();
        _reloadIdle = Glib::signal_idle().connect([this] {
          _state->reload();
          if (_continue) _continue->state().reload();
          return false;
        });
        return false;
      },
      false);
  applyTitleBar();
  refresh();
  // A library edited anywhere: its query is read again by itself; the row may name one gone.
  _librariesChanged = signalLibrariesChanged().connect([this] {
    if (!_continue) return;
    _continue->state().forgetItems();
    _continue->state().reload();
  });
  // Back from the player (or any page that covered this one): the row follows what was watched.
  signal_map().connect([this] {
    if (_mappedOnce && _continue) _continue->state().reload();
    _mappedOnce = true;
  });
}

HomeTabPage::~HomeTabPage() {
  _buildIdle.disconnect();
  _aheadIdle.disconnect();
  _librariesChanged.disconnect();
  _reloadIdle.disconnect();
  _changed.disconnect();
  _firstFrame.disconnect();
  _widthWatch.reset();
}

void HomeTabPage::applyTitleBar() {
  // The bar is for narrow windows: a width of 800 shows it and 801 hides it. Before the first
  // width report _width is 0, which counts as narrow.
  bool show = !_hideAppBar && !(_width > 800);
  if (show && _state->search()) {
    // g_strstrip() edits its argument in place, so it works on a copy. A search of two spaces
    // strips to nothing and hides the bar, while having no search at all leaves it visible.
    gchar* copy = g_strdup(_state->search()->c_str());
    if (*g_strstrip(copy) == '\0') show = false;
    g_free(copy);
  }
  _titleBar.set_visible(show);
}

void HomeTabPage::setInputs(std::optional<std::string> search, std::optional<LibraryRecordResponse> libraries) {
  _state->setInputs(std::move(search), std::move(libraries));
  applyTitleBar();
  auto filters = _state->filterItems();
  for (auto& s : _shown)
    if (s->list) s->list->setFilters(filters);
  applySearchResults();
}

// The wizard is kept after another view replaces it, so the visible child is checked and not just
// the pointer.
GettingStartedScreen* HomeTabPage::gettingStarted() {
  return _stack.get_visible_child_name() == "getting-started" ? dynamic_cast<GettingStartedScreen*>(_wizard.get())
                                                               : nullptr;
}

// The pointer stays good only while the library is in the answer, since showLibraries() destroys
// the sections that drop out.
RenderLibraryList* HomeTabPage::listOf(const std::string& libraryId) {
  for (auto& s : _shown)
    if (s->libraryId == libraryId) return s->list.get();
  return nullptr;
}

std::vector<std::string> HomeTabPage::builtSections() const {
  std::vector<std::string> ids;
  for (const auto& s : _shown)
    if (s->built) ids.push_back(s->libraryId);
  return ids;
}

void HomeTabPage::refresh() {
  const auto& v = _state->value();
  // An error wins over data, so a state that has both shows the failure view.
  if (v.hasError()) {
    _failureText.set_text(_state->failureText());
    _stack.set_visible_child("failure");
    return;
  }
  if (!v.data) {
    _stack.set_visible_child("loading");
    return;
  }
  // This branch leaves _shown alone, so existing sections can be reused by a later answer that has
  // libraries. The wizard is built once and reused in the same way.
  if (v.data->data.empty()) {
    if (!_wizard) {
      // Once the import reports completion, the libraries are read again.
      _wizard = std::make_unique<GettingStartedScreen>(AppEngine::instance().pb, HttpClient::shared(),
                                                       GettingStartedScreen::Mode::Embedded,
                                                       [this] { _state->reload(); });
      _gettingStarted.pack_start(*_wizard, true, true);
      _wizard->show();
    }
    _stack.set_visible_child("getting-started");
    return;
  }
  showLibraries(*v.data);
  _stack.set_visible_child("libraries");
}

void HomeTabPage::showLibraries(const LibraryRecordResponse& libraries) {
  // Sections of libraries still shown are kept (their rows keep their pages and scroll).
  std::vector<std::unique_ptr<Section>> next;
  for (const auto& library : libraries.data) {
    std::unique_ptr<Section> section;
    for (auto& s : _shown)
      if (s && s->libraryId == library.id) section = std::move(s);
    if (!section) {
      section = std::make_unique<Section>();
      section->libraryId = library.id;
      section->box.set_name("library-section");
      section->box.set_margin_bottom(6);
      // Only its place, until it comes near the view.
      section->box.set_size_request(-1, kHeaderHeight + placeHeight());
      section->box.show();
      _sections.pack_start(section->box, false, false);
    }
    section->library = library;
    if (section->header) section->header->title.set_text(library.title);  // a kept one may have been renamed
    next.push_back(std::move(section));
  }
  for (auto& s : _shown)
    if (s) _sections.remove(s->box);
  _shown = std::move(next);
  // Kept sections are moved, never taken out: taking a row out of the window unmaps it, which
  // drops its posters' loads and starts them all again.
  int first = (_continue ? 1 : 0) + 1;  // after the row and the "nothing found" line
  for (size_t i = 0; i < _shown.size(); ++i) _sections.reorder_child(_shown[i]->box, first + int(i));
  buildInView(false);
  applySearchResults();
  scheduleBuild();
}

int HomeTabPage::placeHeight() const {
  if (_builtHeight > 0) return _builtHeight;
  // The row's own height, until a built one tells.
  return getListHeight(_width > 0 ? _width : 1280);
}

void HomeTabPage::buildHeader(Section& section) {
  section.headed = true;
  section.header = std::make_unique<Section::Header>();
  auto& h = *section.header;
  h.title.set_text(section.library->title);
  h.title.set_name("section-title");
  h.title.set_xalign(0);
  h.title.set_ellipsize(Pango::ELLIPSIZE_END);
  h.title.get_style_context()->add_class("korvel-section-title");
  h.showMore.set_name("Show more");
  h.showMore.get_style_context()->add_class("korvel-show-more");
  h.line.pack_start(h.title, true, true);
  h.line.pack_end(h.showMore, false, false);
  h.line.set_margin_bottom(8);
  std::string id = section.libraryId;
  h.showMore.signal_clicked().connect([this, id] {
    for (auto& s : _shown)
      if (s->libraryId == id) openShowMore(*s->library);
  });
  h.place.set_size_request(-1, placeHeight());
  section.box.pack_start(h.line, false, false);
  section.box.pack_start(h.place, false, false);
  section.box.set_size_request(-1, -1);
  section.box.show_all();
}

void HomeTabPage::buildSection(Section& section) {
  if (!section.headed) buildHeader(section);
  section.built = true;
  section.list = std::make_unique<RenderLibraryList>(_source, *section.library, _state->filterItems(), false, _images);
  section.box.remove(section.header->place);
  section.box.pack_start(*section.list, false, false);
  section.list->state().signalChanged().connect([this] { applySearchResults(); });
  section.list->show_all();
}

void HomeTabPage::scheduleBuild() {
  if (_buildIdle.connected()) return;
  bool pending = false;
  for (auto& s : _shown) pending = pending || !s->built;
  if (!pending) return;
  // Above the redraw: a section that came into view is built for the frame that shows it.
  _buildIdle = Glib::signal_idle().connect(
      [this] {
        buildInView(true);
        return false;
      },
      G_PRIORITY_HIGH_IDLE);
}

void HomeTabPage::buildInView(bool aheadToo) {
  auto adjustment = _scroller.get_vadjustment();
  double top = adjustment->get_value();
  double page = adjustment->get_page_size();
  if (page <= 1) {
    // Not laid out yet: the window's height stands in for the view.
    auto* window = get_toplevel();
    page = window && window->get_is_toplevel() && window->get_allocated_height() > 1 ? window->get_allocated_height() : 1080;
  }
  // Where each section starts: its allocation once laid out, else the places above it added up.
  double y = _continue && _continue->get_visible() ? std::max(0, _continue->get_allocated_height()) : 0;
  std::vector<Section*> ahead;
  for (auto& s : _shown) {
    if (!s->box.get_visible()) continue;  // left out of a search: it takes no room
    Gtk::Allocation a = s->box.get_allocation();
    bool laidOut = a.get_height() > 1 && s->box.get_mapped();
    double start = laidOut ? a.get_y() : y;
    double height = laidOut ? a.get_height() : placeHeight() + kHeaderHeight;
    y = start + height + 6;
    if (s->built) {
      if (s->list->get_mapped() && _builtHeight == 0 && s->list->get_allocated_height() > 1)
        _builtHeight = s->list->get_allocated_height();
      continue;
    }
    auto near = [&](double pages) { return start < top + pages * page && start + height > top - (pages - 1) * page; };
    if (near(1)) buildSection(*s);
    else if (near(2)) ahead.push_back(s.get());
    // Title lines further out: Tab walks to them (and so into view) before their rows are near.
    if (!s->headed && near(4)) buildHeader(*s);
  }
  if (!aheadToo || ahead.empty()) return;
  // The rows in view have asked for their catalogs; those a screen away come next.
  std::vector<std::string> ids;
  for (auto* s : ahead) ids.push_back(s->libraryId);
  _aheadIdle.disconnect();
  _aheadIdle = Glib::signal_idle().connect([this, ids] {
    for (auto& s : _shown)
      if (!s->built && std::find(ids.begin(), ids.end(), s->libraryId) != ids.end()) buildSection(*s);
    return false;
  });
}

void HomeTabPage::applySearchResults() {
  auto filters = _state->filterItems();
  bool searching = !filters.empty();
  bool allEmpty = !_shown.empty();
  for (auto& s : _shown) {
    // A row not built yet has not answered: it is neither left out nor empty.
    bool empty = searching && s->list && s->list->state().answeredEmpty();
    s->box.set_visible(!empty);
    allEmpty = allEmpty && empty;
  }
  if (searching && allEmpty) {
    gchar* query = g_strdup(_state->search().value_or("").c_str());
    _nothingFound.set_text(std::string("Nothing found for \"") + g_strstrip(query) + "\"");
    g_free(query);
  }
  _nothingFound.set_visible(searching && allEmpty);
}

// Passes the current search on, so the full page filters by the same text. Without a navigator the
// click does nothing.
void HomeTabPage::openShowMore(const LibraryRecord& library) {
  Navigator* nav = Navigator::of(*this);
  if (!nav) return;
  nav->push(std::make_unique<ShowMorePage>(_source, library, _state->search(), _images));
}

}  // namespace korvel
