/*
 * Builds a bar with zoom buttons over a stack, then starts load() from the constructor to fill it.
 * load() fits the decode limits to the monitor, awaits the file decoder or the download, and ends
 * either on the picture page with the buttons enabled or in showUnsupported(), which hides them.
 * The viewer can be destroyed during that wait, so load() keeps its own copies of the source and
 * limits and checks its watch before it touches a member again.
 */
#include "app/features/doc_viewer/ui/photo_viewer.h"

#include <algorithm>
#include <stdexcept>

#include "app/features/doc_viewer/ui/unsupported_file_view.h"
#include "platform/core/log.h"

namespace korvel {

PhotoViewer::PhotoViewer(std::shared_ptr<DocSource> source, PictureLimits limits)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _source(std::move(source)), _limits(limits), _bar(_source->title) {
  // load() relies on this check: whatever is not a FileSource is cast to URLSource there and
  // dereferenced without a test.
  if (!dynamic_cast<FileSource*>(_source.get()) && !dynamic_cast<URLSource*>(_source.get()))
    throw std::invalid_argument("PhotoViewer opens files and URLs only");
  set_name("PhotoViewer");
  struct Zoom {
    Gtk::Button& button;
    const char* icon;
    const char* name;
    void (PanZoomView::*act)();
  };
  // pack_end() fills from the end of the bar, so this order reads zoom out, zoom in, fit from the
  // title's side.
  for (auto z : {Zoom{_fit, "zoom-fit-best-symbolic", "Fit", &PanZoomView::fit},
                 Zoom{_zoomIn, "zoom-in-symbolic", "Zoom in", &PanZoomView::zoomIn},
                 Zoom{_zoomOut, "zoom-out-symbolic", "Zoom out", &PanZoomView::zoomOut}}) {
    z.button.set_image_from_icon_name(z.icon, Gtk::ICON_SIZE_BUTTON);
    z.button.set_name(z.name);
    z.button.set_tooltip_text(z.name);
    z.button.get_accessible()->set_name(z.name);
    z.button.set_relief(Gtk::RELIEF_NONE);
    z.button.set_valign(Gtk::ALIGN_CENTER);
    // There is nothing to zoom until load() has set a picture and enables the buttons.
    z.button.set_sensitive(false);
    z.button.signal_clicked().connect([this, act = z.act] { (_view.*act)(); });
    _bar.pack_end(z.button, Gtk::PACK_SHRINK);
  }
  _spinner.set_size_request(32, 32);
  _spinner.set_halign(Gtk::ALIGN_CENTER);
  _spinner.set_valign(Gtk::ALIGN_CENTER);
  _spinner.start();
  _stack.add(_spinner, "loading");
  _stack.add(_view, "picture");
  _stack.set_vexpand(true);
  _stack.get_style_context()->add_class("korvel-viewer-loading");
  pack_start(_bar, Gtk::PACK_SHRINK);
  pack_start(_stack, Gtk::PACK_EXPAND_WIDGET);
  show_all();
  _stack.set_visible_child("loading");
  spawn(load());
}

Task<void> PhotoViewer::load() {
  auto watch = _alive.watch();
  std::shared_ptr<DocSource> source = _source;
  PictureLimits limits = _limits;
  // Large pictures are decoded to the size of the monitor the viewer is on.
  if (auto display = Gdk::Display::get_default()) {
    // Before the widget is realized get_window() is null, so the primary monitor is asked instead.
    // A display may name no primary monitor, hence the fallback to the first one.
    Glib::RefPtr<Gdk::Monitor> monitor = get_window() ? display->get_monitor_at_window(get_window()) : display->get_primary_monitor();
    if (!monitor && display->get_n_monitors() > 0) monitor = display->get_monitor(0);
    if (monitor) {
      Gdk::Rectangle area;
      monitor->get_geometry(area);
      // The geometry is in logical pixels: 1920x1080 at scale 2 gives a limit of 3840x2160, the
      // pixels really on the screen.
      int scale = std::max(1, monitor->get_scale_factor());
      if (area.get_width() > 0 && area.get_height() > 0) {
        limits.screenWidth = area.get_width() * scale;
        limits.screenHeight = area.get_height() * scale;
      }
    }
  }
  Glib::RefPtr<Gdk::Pixbuf> pixbuf;
  // Stays empty for unreadable pictures, which is how showUnsupported() tells Unsupported from
  // Refused.
  std::string refusal;
  try {
    if (auto* file = dynamic_cast<FileSource*>(source.get())) pixbuf = co_await decodePictureFile(file->path, limits);
    else pixbuf = co_await fetchPicture(dynamic_cast<URLSource*>(source.get())->url, limits, _scope.token());
  } catch (const PictureError& e) {
    refusal = e.refusal();
    log(std::string("Cannot show a picture: ") + e.what());
  } catch (const std::exception& e) {
    log(std::string("Cannot show a picture: ") + e.what());
  }
  if (!watch) co_return;
  if (!pixbuf) {
    showUnsupported(refusal);
    co_return;
  }
  _view.setPixbuf(pixbuf);
  _stack.set_visible_child("picture");
  _shown = Shown::Picture;
  for (auto* b : {&_zoomOut, &_zoomIn, &_fit}) b->set_sensitive(true);
  _view.grab_focus();
}

std::string PhotoViewer::message() const {
  return _unsupported ? std::string(const_cast<UnsupportedFileView&>(*_unsupported).message().get_text()) : std::string();
}

void PhotoViewer::showUnsupported(const std::string& refusal) {
  // Built without its own bar, because this viewer's bar stays above the stack.
  _unsupported = std::make_unique<UnsupportedFileView>(_source->title, false);
  if (!refusal.empty()) _unsupported->message().set_text(refusal);
  _stack.add(*_unsupported, "unsupported");
  _unsupported->show();
  _stack.set_visible_child("unsupported");
  _shown = refusal.empty() ? Shown::Unsupported : Shown::Refused;
  for (auto* b : {&_zoomOut, &_zoomIn, &_fit}) b->hide();
}

}  // namespace korvel
