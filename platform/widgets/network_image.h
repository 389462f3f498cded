#pragma once
// A picture from the network through the image loader, decoded at the size it is shown. Loading
// starts when the widget is first drawn (so only what is really in view loads) and is cancelled
// when it leaves the screen or is given another address; a picture that cannot be loaded leaves
// the area empty.
#include <gtkmm.h>

#include <memory>
#include <string>

#include "platform/core/alive.h"
#include "platform/core/cancel_scope.h"
#include "platform/image/image_loader.h"

namespace korvel {

class NetworkImage : public Gtk::DrawingArea {
 public:
  explicit NetworkImage(ImageLoader& loader = ImageLoader::shared());
  ~NetworkImage() override;

  // "" shows nothing.
  void setUrl(const std::string& url);
  const std::string& url() const { return _url; }
  void setFit(ImageFit fit);
  void setCornerRadius(double radius);

  bool hasPicture() const { return bool(_pixbuf); }
  bool loading() const { return _scope != nullptr; }
  // After each load that ended, with whether a picture arrived (not after a cancelled one).
  sigc::signal<void(bool)>& signalSettled() { return _settled; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  void on_unmap() override;

 private:
  void scheduleLoad();
  void startLoad();
  void cancelLoad();
  static Task<void> run(NetworkImage* self, Alive::Watch watch, int generation, std::string url, int w, int h,
                        ImageFit fit, CancelScope::Token token);

  ImageLoader& _loader;
  std::string _url;
  ImageFit _fit = ImageFit::Cover;
  double _radius = 0;
  // What a frame paints: the picture turned into the display's pixel form once, with the rounded
  // corners cut, at the size it was drawn for; converting and clipping on every frame of a
  // scrolling grid cost more than the rest of the frame.
  Cairo::RefPtr<Cairo::Surface> paintable(int width, int height);

  Glib::RefPtr<Gdk::Pixbuf> _pixbuf;
  int _pixbufW = 0, _pixbufH = 0;  // the size the shown picture was asked for
  Cairo::RefPtr<Cairo::Surface> _surface;
  int _surfaceW = 0, _surfaceH = 0;
  double _surfaceRadius = -1;
  Glib::RefPtr<Gdk::Pixbuf> _surfaceOf;
  std::unique_ptr<CancelScope> _scope;
  int _generation = 0;
  bool _failed = false;  // for this address and size; not asked again until either changes
  sigc::connection _idle;
  sigc::signal<void(bool)> _settled;
  Alive _alive;
};

}  // namespace korvel
