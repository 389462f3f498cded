#pragma once
// The document viewer: prepares a source behind a spinner, then shows the viewer for its kind, or
// "Error" with the failure. Leaving it closes its state, which pauses a torrent.
#include <gtkmm.h>

#include <memory>

#include "app/features/doc_viewer/doc_viewer_state.h"
#include "app/features/doc_viewer/torrent/ui/no_peers_message.h"
#include "app/features/doc_viewer/torrent/ui/preparation_figures.h"
#include "app/features/doc_viewer/ui/viewer_app_bar.h"
#include "platform/router/page.h"

namespace korvel {

class DocViewer : public Page {
 public:
  DocViewer(std::shared_ptr<DocSource> source, DocViewerExtras extras = {});
  ~DocViewer() override;

  DocViewerState& state() { return *_state; }
  // "loading", "error", "no_peers", or the name of the kind's viewer ("video", "pdf", "photo", "unsupported").
  const std::string& shown() const { return _shown; }
  Gtk::Widget* viewer() { return _viewer.get(); }

 private:
  void rebuild();

  std::unique_ptr<DocViewerState> _state;
  Gtk::Box _loading{Gtk::ORIENTATION_VERTICAL};
  ViewerAppBar _bar;
  Gtk::Spinner _spinner;
  Gtk::Label _error;
  PreparationFigures _figures;
  NoPeersMessage _noPeers;
  std::unique_ptr<Gtk::Widget> _viewer;
  std::string _shown = "loading";
};

}  // namespace korvel
