/*
 * Draws the torrent statistics overlay and keeps it in step with a TorrentStatsState. Each change
 * signal leads to rebuild, which throws away the old content and builds either a spinner or the
 * full set of figures from the current statistics. Mapping the widget starts the polling and
 * follows the size of the window; unmapping undoes both. fitWindow is called from the map, from
 * each window resize and at the end of a rebuild, since the wanted height depends on whether
 * statistics have arrived.
 */
#include "app/features/doc_viewer/torrent/ui/torrent_stats.h"

#include <cstdio>

#include "app/config.h"
#include "platform/widgets/css_resource.h"

namespace korvel {
namespace {

// Serves both as the upper limit of the width and as the fallback while the window has no usable
// size.
constexpr int kMaxWidth = 800;

void styled(Gtk::Widget& w, const char* cls = nullptr) {
  if (cls) w.get_style_context()->add_class(cls);
}

// The label is managed, so the container it is packed into owns and deletes it.
Gtk::Label* label(const std::string& text, const char* name, const char* cls = nullptr) {
  auto* l = Gtk::manage(new Gtk::Label(text));
  l->set_name(name);
  styled(*l, cls);
  return l;
}

// A filled circle or a bar, drawn in one colour over an optional track colour.
class Paint : public Gtk::DrawingArea {
 public:
  // `share` runs from 0 to 1 and matters for the bar only; a round Paint ignores it and the track
  // colour.
  Paint(Gdk::RGBA fill, double share, bool round, Gdk::RGBA track = Gdk::RGBA("rgba(0,0,0,0)"))
      : _fill(fill), _track(track), _share(share), _round(round) {}

 protected:
  // The circle takes the smaller side as its diameter, so 8 by 8 gives a radius of 4. For the bar
  // the track is painted first and the fill over it, or the track would hide the fill.
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    double w = get_allocated_width(), h = get_allocated_height();
    if (_round) {
      Gdk::Cairo::set_source_rgba(cr, _fill);
      cr->arc(w / 2, h / 2, std::min(w, h) / 2, 0, 2 * G_PI);
      cr->fill();
      return true;
    }
    Gdk::Cairo::set_source_rgba(cr, _track);
    cr->rectangle(0, 0, w, h);
    cr->fill();
    Gdk::Cairo::set_source_rgba(cr, _fill);
    // The clamp keeps the fill inside the widget: a share of 0.25 on a width of 400 fills 100, and
    // a share above 1 fills the whole bar.
    cr->rectangle(0, 0, w * std::clamp(_share, 0.0, 1.0), h);
    cr->fill();
    return true;
  }

 private:
  Gdk::RGBA _fill, _track;
  double _share;
  bool _round;
};

Gtk::Widget* item(const char* icon, const char* cls, const std::string& text, const char* name) {
  auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4));
  auto* image = Gtk::manage(new Gtk::Image());
  image->set_from_icon_name(icon, Gtk::ICON_SIZE_MENU);
  styled(*image, cls);
  box->pack_start(*image, false, false);
  box->pack_start(*label(text, name, "item"), false, false);
  return box;
}

}  // namespace

TorrentStats::TorrentStats(std::unique_ptr<TorrentStatsState> state)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)) {
  set_name("TorrentStats");
  installCssResource("/media/korvel/client/torrent/torrent_stats.css");
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_CENTER);
  // The handler captures `this`, so the connection is kept for the destructor to cut.
  _changed = _state->signalChanged().connect([this] { rebuild(); });
  // Shows the spinner at once, or the figures if the given state already holds some.
  rebuild();
}

TorrentStats::TorrentStats(std::string infoHash, std::string engine)
    : TorrentStats(std::make_unique<TorrentStatsState>(std::move(infoHash), std::move(engine))) {}

// The connections go first so that nothing can call back into a widget that is being destroyed.
TorrentStats::~TorrentStats() {
  _changed.disconnect();
  _windowSize.disconnect();
  _state->stop();
}

void TorrentStats::on_map() {
  Gtk::Box::on_map();
  // The window is looked up here because the widget may not have been placed in one when it was
  // constructed.
  if (auto* top = dynamic_cast<Gtk::Window*>(get_toplevel())) {
    // Drops an earlier connection first, so that mapping again does not leave two resize handlers.
    _windowSize.disconnect();
    _windowSize = top->signal_size_allocate().connect([this](Gtk::Allocation&) { fitWindow(); });
  }
  fitWindow();
  _state->start();
}

void TorrentStats::on_unmap() {
  _windowSize.disconnect();
  _state->stop();
  Gtk::Box::on_unmap();
}

// get_toplevel is not const, hence the cast. For a widget outside a window it returns the topmost
// ancestor or the widget itself, so get_is_toplevel is tested too. GTK reports a size of 1 before
// the first allocation, and that also falls back to the default.
int TorrentStats::windowWidth() const {
  auto* top = const_cast<TorrentStats*>(this)->get_toplevel();
  int w = top && top->get_is_toplevel() ? top->get_allocated_width() : kMaxWidth;
  return w > 1 ? w : kMaxWidth;
}

int TorrentStats::windowHeight() const {
  auto* top = const_cast<TorrentStats*>(this)->get_toplevel();
  int h = top && top->get_is_toplevel() ? top->get_allocated_height() : 180;
  return h > 1 ? h : 180;
}

// In a window of 1280 by 720 this asks for 800 by 180 while loading, then 800 by -1, where -1
// leaves the height to the content.
void TorrentStats::fitWindow() {
  int w = std::min(windowWidth(), kMaxWidth);
  int h = _state->stats() ? -1 : std::min(windowHeight(), 180);
  int oldW = 0, oldH = 0;
  get_size_request(oldW, oldH);
  // Setting a size request queues a new layout, and this runs inside the window's own size
  // handler, so an unchanged request is not set again; otherwise each layout could cause the next.
  if (oldW != w || oldH != h) set_size_request(w, h);
}

// May run any number of times. The old box is taken out of the parent before it is deleted, and it
// was made without Gtk::manage, so this method has to delete it; the managed widgets inside go
// with it.
void TorrentStats::rebuild() {
  if (_content) {
    remove(*_content);
    delete _content;
    _content = nullptr;
  }
  _content = new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12);
  pack_start(*_content, true, true);
  const auto& stats = _state->stats();
  if (!stats) {
    auto* spinner = Gtk::manage(new Gtk::Spinner());
    spinner->set_name("TorrentStatsLoading");
    spinner->set_size_request(32, 32);
    spinner->set_halign(Gtk::ALIGN_CENTER);
    spinner->set_valign(Gtk::ALIGN_CENTER);
    spinner->start();
    _content->pack_start(*spinner, true, true);
    _content->show_all();
    fitWindow();
    return;
  }
  // The translucent box is this widget; its content sits inside the inner space.
  styled(*this, "korvel-torrent-stats");
  // A window 600 wide gets a border of 16, one of 599 gets 12. The width is read at each rebuild,
  // so a resize takes effect here with the next statistics.
  _content->set_border_width(guint(windowWidth() >= 600 ? 16 : 12));

  // Without live figures the content box stays empty, though statistics have arrived and the
  // spinner is gone.
  if (const auto& live = stats->live) {
    auto* head = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    // The match is exact; every other state text gets the grey dot and the idle name.
    bool downloading = stats->state == "Downloading";
    auto* dot = Gtk::manage(new Paint(Gdk::RGBA(downloading ? "#4CAF50" : "#9E9E9E"), 1, true));
    dot->set_name(downloading ? "TorrentStatsDotActive" : "TorrentStatsDotIdle");
    dot->set_size_request(8, 8);
    dot->set_valign(Gtk::ALIGN_CENTER);
    head->pack_start(*dot, false, false);
    head->pack_start(*label(stats->state, "TorrentStatsState"), false, false);
    char share[32];
    std::snprintf(share, sizeof share, "%.1f%%", stats->sharePercent());
    head->pack_end(*label(share, "TorrentStatsShare", "share"), false, false);
    _content->pack_start(*head, false, false);

    // Paint expects a fraction, so the percentage is divided by 100: 25.0 becomes 0.25.
    auto* bar = Gtk::manage(new Paint(Gdk::RGBA("#E50914"), stats->sharePercent() / 100, false, Gdk::RGBA("#424242")));
    bar->set_name("TorrentStatsBar");
    bar->set_size_request(-1, 4);
    _content->pack_start(*bar, false, false);

    auto* items = Gtk::manage(new Gtk::FlowBox());
    items->set_selection_mode(Gtk::SELECTION_NONE);
    items->set_min_children_per_line(1);
    // Up to three items share a line, and a narrow overlay wraps them down to one per line.
    items->set_max_children_per_line(3);
    items->set_column_spacing(16);
    items->set_can_focus(false);
    items->add(*item("go-down-symbolic", "down", live->downloadSpeed.humanReadable, "TorrentStatsDownload"));
    items->add(*item("go-up-symbolic", "up", live->uploadSpeed.humanReadable, "TorrentStatsUpload"));
    if (live->timeRemaining)
      items->add(*item("alarm-symbolic", "eta", live->timeRemaining->humanReadable, "TorrentStatsRemaining"));
    // FlowBox wraps each added item in a child of its own that can take the focus, so turning
    // focus off on the box alone is not enough.
    for (auto* child : items->get_children()) child->set_can_focus(false);
    _content->pack_start(*items, false, false);

    auto* rows = Gtk::manage(new Gtk::Grid());
    rows->set_row_spacing(6);
    rows->set_column_homogeneous(false);
    int row = 0;
    // Captures `row` by reference, so each call fills the next grid line and an optional row that
    // is left out leaves no gap. The id names the value, and with "Label" added the caption:
    // "Peers" and "PeersLabel".
    auto addRow = [&](const std::string& name, const std::string& value, const std::string& id) {
      auto* l = label(name, (id + "Label").c_str(), "dim");
      l->set_halign(Gtk::ALIGN_START);
      l->set_hexpand(true);
      auto* v = label(value, id.c_str());
      v->set_halign(Gtk::ALIGN_END);
      rows->attach(*l, 0, row);
      rows->attach(*v, 1, row);
      ++row;
    };
    const auto& peers = live->snapshot.peerStats;
    // Live peers over seen peers, as in "5/20".
    addRow("Peers", std::to_string(peers.live) + "/" + std::to_string(peers.seen), "Peers");
    // Only whole seconds are shown: 2 seconds and 900000000 nanoseconds read "2s".
    if (live->averagePieceDownloadTime)
      addRow("Avg Download", std::to_string(live->averagePieceDownloadTime->secs) + "s", "AvgDownload");
    addRow("Downloaded", formatBytes(live->snapshot.downloadedAndCheckedBytes), "Downloaded");
    addRow("Uploaded", formatBytes(live->snapshot.uploadedBytes), "Uploaded");
    _content->pack_start(*rows, false, false);
  }
  // New GTK widgets start hidden, so the fresh content has to be shown after each rebuild.
  _content->show_all();
  fitWindow();
}

}  // namespace korvel
