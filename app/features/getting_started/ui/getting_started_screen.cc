/*
 * Hosts the two wizard pages in a card, over a coloured background when embedded and without one
 * in a sheet. A connection saved in step 1 goes to _state, whose page signal builds the import
 * panel, moves the pager and fades the background. Size changes reach the card's margins through
 * layOut(), which runs from an idle callback.
 */
#include "app/features/getting_started/ui/getting_started_screen.h"

#include "app/features/getting_started/ui/connection_screens_style.h"
#include "app/features/library/ui/auto_import_panel.h"

namespace korvel {

namespace {
// Splits 0xRRGGBB into fractions of 255: 0x4527a0 has the bytes 69, 39 and 160, which give about
// 0.27, 0.15 and 0.63.
StepBackground::Rgb rgb(unsigned c) {
  return {((c >> 16) & 0xff) / 255.0, ((c >> 8) & 0xff) / 255.0, (c & 0xff) / 255.0};
}
StepBackground::Colors colorsOf(int page) {
  // The page is used as an index without a range check, so it must be 0 or 1.
  const auto& s = GettingStartedState::steps()[size_t(page)];
  return {rgb(s.startColor), rgb(s.endColor)};
}
}  // namespace

GettingStartedScreen::GettingStartedScreen(PocketBaseClient& pb, HttpClient& http, Mode mode,
                                           std::function<void()> onDone)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _pb(pb), _http(http), _mode(mode), _onDone(std::move(onDone)) {
  ensureConnectionScreensStyle();
  set_name("GettingStartedScreen");
  if (mode == Mode::Embedded) {
    // Created in embedded mode alone; in a sheet the pointer stays null, which is why the page
    // handler tests it.
    _background = std::make_unique<StepBackground>(colorsOf(0));
    pack_start(*_background, true, true);
    _background->show();
  }
  _card.set_name("wizard-card");
  _card.get_style_context()->add_class("korvel-wizard-card");
  if (mode == Mode::Sheet) _card.get_style_context()->add_class("plain");
  _card.pack_start(_pager, true, true);
  if (mode == Mode::Embedded) _background->pack_start(_card, true, true);
  else pack_start(_card, true, true);

  _step1 = std::make_unique<CreateConnectionStep>(std::make_unique<CreateConnectionState>(pb, http));
  _step1->setGrowsWithContent(mode == Mode::Sheet);
  _step1->signalSaved().connect([this](Connection c) { _state.connectionSaved(std::move(c)); });
  _importScroll.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _importScroll.set_propagate_natural_height(true);
  _importScroll.add(_importHolder);
  _pager.addStep(stepPage(0, *_step1));
  _pager.addStep(stepPage(1, _importScroll));
  _state.signalPage().connect([this](int page) {
    // The panel is built before the pager moves, so page 1 has its content when it comes into
    // view. Going back leaves the panel in place until the next save replaces it.
    if (page == 1) showImport();
    _pager.goTo(page);
    if (_background) _background->fadeTo(colorsOf(page));
  });
  _card.show_all();
}

// The pending layout callback captures this widget and must not run after it is gone.
GettingStartedScreen::~GettingStartedScreen() { _layout.disconnect(); }

// The index selects the texts and decides on a "Back" button, which the first page lacks. The page
// box is managed, while the content remains a member of this screen.
Gtk::Box& GettingStartedScreen::stepPage(int index, Gtk::Widget& content) {
  const auto& step = GettingStartedState::steps()[size_t(index)];
  auto* page = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6));
  page->set_name("step-" + step.kind);
  if (index > 0) {
    auto* back = Gtk::manage(new Gtk::Button());
    back->set_image_from_icon_name("go-previous-symbolic");
    back->set_name("Back");
    back->set_tooltip_text("Back");
    back->get_accessible()->set_name("Back");
    back->set_relief(Gtk::RELIEF_NONE);
    back->set_halign(Gtk::ALIGN_START);
    back->signal_clicked().connect([this] { _state.back(); });
    page->pack_start(*back, false, false);
  }
  auto* title = Gtk::manage(new Gtk::Label(step.title));
  title->set_name("step-title");
  title->set_xalign(0);
  title->get_style_context()->add_class("korvel-step-title");
  auto* description = Gtk::manage(new Gtk::Label(step.description));
  description->set_name("step-description");
  description->set_xalign(0);
  description->set_line_wrap(true);
  description->get_style_context()->add_class("korvel-step-description");
  description->set_margin_bottom(12);
  page->pack_start(*title, false, false);
  page->pack_start(*description, false, false);
  page->pack_start(content, true, true);
  return *page;
}

void GettingStartedScreen::showImport() {
  // The panel always shows the connection saved last.
  if (_import) _importHolder.remove(*_import);
  // The connection is set by now: page 1 is entered through connectionSaved() alone, which stores
  // it before emitting.
  _import = std::make_unique<AutoImportPanel>(std::make_unique<AutoImportState>(*_state.connection(), _pb, _http),
                                              [this] {
                                                if (_onDone) _onDone();
                                              });
  _importHolder.pack_start(*_import, true, true);
  _import->show();
}

void GettingStartedScreen::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::Box::on_size_allocate(allocation);
  int w = allocation.get_width(), h = allocation.get_height();
  // Without the size comparison, an allocation caused by the new margins would queue another
  // layout. A pending callback is enough for several allocations, as it reads the size when it
  // runs.
  if ((w == _laidOutWidth && h == _laidOutHeight) || _layout.connected()) return;
  // Margins change the size request, which must not happen inside an allocation.
  _layout = Glib::signal_idle().connect([this] {
    layOut(get_allocated_width(), get_allocated_height());
    return false;
  });
}

void GettingStartedScreen::layOut(int w, int h) {
  {
    _laidOutWidth = w;
    _laidOutHeight = h;
    Gtk::Window* window = dynamic_cast<Gtk::Window*>(get_toplevel());
    // The window's width decides, not this widget's; outside a window the widget's own size stands
    // in.
    bool wide = (window ? window->get_allocated_width() : w) > 800;
    // At a width of 1600 each side gets 200, leaving 1200 for the card; at 1000 the formula goes
    // negative and the minimum of 48 applies.
    int side = wide ? std::max(48, (w - 1200) / 2) : 0;
    int vertical = wide ? std::max(32, (h - 800) / 2) : 0;
    _card.set_margin_start(side);
    _card.set_margin_end(side);
    _card.set_margin_top(vertical);
    _card.set_margin_bottom(vertical);
    auto style = _card.get_style_context();
    if (wide || _mode == Mode::Sheet) style->remove_class("narrow");
    else style->add_class("narrow");
    // Caps the import area at six tenths of the window height, but not below 120: a height of 1000
    // gives 600, while 150 would give 90 and is raised to 120.
    _importScroll.set_max_content_height(std::max(120, (window ? window->get_allocated_height() : h) * 6 / 10));
  }
}

}  // namespace korvel
