#pragma once
// A picture from a file or a URL in a pan-and-zoom view. Decoding runs off the main loop; a
// picture that cannot be decoded (corrupt, unknown format) shows the unsupported-file screen; one
// refused (too large for the memory budget, an SVG whose content was refused) says so instead.
// The bar carries zoom buttons beside the title.
#include <gtkmm.h>

#include <memory>

#include "app/features/doc_viewer/doc_source.h"
#include "app/features/doc_viewer/ui/picture_decoder.h"
#include "app/features/doc_viewer/ui/unsupported_file_view.h"
#include "app/features/doc_viewer/ui/viewer_app_bar.h"
#include "platform/core/alive.h"
#include "platform/widgets/pan_zoom_view.h"

namespace korvel {

class PhotoViewer : public Gtk::Box {
 public:
  // Throws std::invalid_argument for a source that is neither a file nor a URL.
  explicit PhotoViewer(std::shared_ptr<DocSource> source, PictureLimits limits = {});

  enum class Shown { Loading, Picture, Unsupported, Refused };
  Shown shown() const { return _shown; }
  // The words on the unsupported or refused screen.
  std::string message() const;
  PanZoomView& view() { return _view; }
  Gtk::Button& zoomInButton() { return _zoomIn; }
  Gtk::Button& zoomOutButton() { return _zoomOut; }
  Gtk::Button& fitButton() { return _fit; }

 private:
  Task<void> load();
  void showUnsupported(const std::string& refusal);

  std::shared_ptr<DocSource> _source;
  PictureLimits _limits;
  ViewerAppBar _bar;
  Gtk::Button _zoomOut, _zoomIn, _fit;  // the view's + - 0 keys, for the pointer and for Tab
  Gtk::Stack _stack;
  Gtk::Spinner _spinner;
  PanZoomView _view;
  std::unique_ptr<UnsupportedFileView> _unsupported;
  Shown _shown = Shown::Loading;
  CancelScope _scope;  // the download ends with the viewer
  Alive _alive;
};

}  // namespace korvel
