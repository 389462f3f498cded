#pragma once
// A picture from a file or a URL in a pan-and-zoom view. Decoding runs off the main loop; a
// picture that cannot be decoded (corrupt, unknown format, too large) shows the unsupported-file
// screen. The bar carries zoom buttons beside the title.
#include <gtkmm.h>

#include <memory>

#include "app/features/doc_viewer/doc_source.h"
#include "app/features/doc_viewer/ui/picture_decoder.h"
#include "app/features/doc_viewer/ui/viewer_app_bar.h"
#include "platform/core/alive.h"
#include "platform/widgets/pan_zoom_view.h"

namespace korvel {

class PhotoViewer : public Gtk::Box {
 public:
  // Throws std::invalid_argument for a source that is neither a file nor a URL.
  explicit PhotoViewer(std::shared_ptr<DocSource> source, PictureLimits limits = {});

  enum class Shown { Loading, Picture, Unsupported };
  Shown shown() const { return _shown; }
  PanZoomView& view() { return _view; }
  Gtk::Button& zoomInButton() { return _zoomIn; }
  Gtk::Button& zoomOutButton() { return _zoomOut; }
  Gtk::Button& fitButton() { return _fit; }

 private:
  Task<void> load();
  void showUnsupported();

  std::shared_ptr<DocSource> _source;
  PictureLimits _limits;
  ViewerAppBar _bar;
  Gtk::Button _zoomOut, _zoomIn, _fit;  // the view's + - 0 keys, for the pointer and for Tab
  Gtk::Stack _stack;
  Gtk::Spinner _spinner;
  PanZoomView _view;
  std::unique_ptr<Gtk::Widget> _unsupported;
  Shown _shown = Shown::Loading;
  CancelScope _scope;  // the download ends with the viewer
  Alive _alive;
};

}  // namespace korvel
