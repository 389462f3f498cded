/*
 * Keeps one page in step with a DocViewerState. While the state prepares a source, the page holds
 * a loading box with the bar, the spinner, the figures and two failure views, and the state's
 * change signal runs rebuild() to choose which of them show. Once the state is loaded, the box
 * gives way to the widget built for the document's kind. The signal is connected before start(),
 * so a change raised inside start() already reaches rebuild().
 */
#include "app/features/doc_viewer/ui/doc_viewer.h"

#include "app/features/doc_viewer/ui/viewer_for_kind.h"
#include "app/features/doc_viewer/ui/viewer_style.h"

namespace korvel {

DocViewer::DocViewer(std::shared_ptr<DocSource> source, DocViewerExtras extras)
    : _state(std::make_unique<DocViewerState>(source, std::move(extras))),
      _bar(source->title),
      _noPeers([this] { _state->retry(); }, [this] { close(); }) {
  ensureViewerStyle();
  set_name("DocViewer");
  set_orientation(Gtk::ORIENTATION_VERTICAL);
  _spinner.set_size_request(32, 32);
  _spinner.set_halign(Gtk::ALIGN_CENTER);
  _spinner.set_valign(Gtk::ALIGN_CENTER);
  _spinner.set_vexpand(true);
  // This replaces the centring set above: the spinner sits at the bottom of its share of the box,
  // close to the figures packed under it.
  _spinner.set_valign(Gtk::ALIGN_END);
  _spinner.set_name("doc-loading");
  _spinner.start();
  _error.set_name("doc-error");
  _error.set_line_wrap(true);
  _error.set_vexpand(true);
  _error.set_justify(Gtk::JUSTIFY_CENTER);
  _error.get_style_context()->add_class("korvel-viewer-message");
  _loading.get_style_context()->add_class("korvel-viewer-loading");
  _loading.pack_start(_bar, Gtk::PACK_SHRINK);
  _loading.pack_start(_spinner, Gtk::PACK_EXPAND_WIDGET);
  _figures.set_vexpand(true);
  _figures.set_margin_top(16);
  _loading.pack_start(_figures, Gtk::PACK_EXPAND_WIDGET);
  _loading.pack_start(_error, Gtk::PACK_EXPAND_WIDGET);
  _loading.pack_start(_noPeers, Gtk::PACK_EXPAND_WIDGET);
  _loading.show_all();
  // show_all() has just shown the failure views too, so they are hidden again until rebuild()
  // needs one.
  _error.hide();
  _noPeers.hide();
  pack_start(_loading, Gtk::PACK_EXPAND_WIDGET);
  _state->signalChanged().connect(sigc::mem_fun(*this, &DocViewer::rebuild));
  _state->start();
}

DocViewer::~DocViewer() { _state->close(); }

void DocViewer::rebuild() {
  // A failure is handled before loaded() is asked, and the loading box stays in place, so a retry
  // can return to the spinner.
  if (_state->error()) {
    _spinner.stop();
    _spinner.hide();
    _figures.hide();
    if (_state->errorKind() == "metadata_timeout") {
      _error.hide();
      _noPeers.show();
      _shown = "no_peers";
    } else {
      _noPeers.hide();
      _error.set_text("Error " + *_state->error());
      _error.show();
      _shown = "error";
    }
    return;
  }
  if (!_state->loaded()) {
    // Preparing (again, after a retry).
    _error.hide();
    _noPeers.hide();
    _spinner.show();
    _spinner.start();
    auto* stats = _state->preparationStats();
    _figures.showStats(stats ? stats->stats() : std::nullopt);
    _figures.show_all();
    _shown = "loading";
    return;
  }
  auto built = viewerForKind(_state->kind(), _state->source(), _state->extras());
  // The old widget leaves the box before the assignment below destroys it.
  if (_viewer) remove(*_viewer);
  _viewer = std::move(built.widget);
  _shown = built.name;
  remove(_loading);
  pack_start(*_viewer, Gtk::PACK_EXPAND_WIDGET);
  _viewer->show();
}

}  // namespace korvel
