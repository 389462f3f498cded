/*
 * Turns compressed bytes into a pixbuf by feeding a GdkPixbufLoader in slices. The loader signals
 * the source size once it knows it, and the handler answers with the size to decode at. What it
 * learns comes back through a Sizing on the caller's stack, which is how a refusal ends the
 * feeding loop. Afterwards the result is cropped if it still exceeds the box, and one reference
 * goes to the caller.
 */
#include "platform/image/image_decode.h"

#include <algorithm>
#include <cmath>

namespace korvel {

namespace {

struct Sizing {
  int width, height;
  ImageFit fit;
  size_t maxPixels;
  int sourceWidth = 0, sourceHeight = 0;
  bool tooLarge = false;
};

// The decoded size before cropping: the image's aspect kept, scaled to cover or to fit.
void scaledSize(const Sizing& s, int& outW, int& outH) {
  double w = s.sourceWidth, h = s.sourceHeight;
  double tw = s.width > 0 ? s.width : 0, th = s.height > 0 ? s.height : 0;
  // A 400x200 source in a 100x100 box has ratios 0.25 and 0.5: Cover takes 0.5 and gives 200x100,
  // Contain takes 0.25 and gives 100x50.
  double scale;
  if (tw <= 0 && th <= 0) scale = 1;
  else if (tw <= 0) scale = th / h;
  else if (th <= 0) scale = tw / w;
  else scale = s.fit == ImageFit::Cover ? std::max(tw / w, th / h) : std::min(tw / w, th / h);
  // A very thin image can round to zero: 1000x1 fitted into 100x100 has height 0.1, which is
  // raised to 1 here.
  outW = std::max(1, int(std::lround(w * scale)));
  outH = std::max(1, int(std::lround(h * scale)));
}

void onSizePrepared(GdkPixbufLoader* loader, int w, int h, gpointer data) {
  auto* s = static_cast<Sizing*>(data);
  s->sourceWidth = w;
  s->sourceHeight = h;
  if (w <= 0 || h <= 0 || size_t(w) * size_t(h) > s->maxPixels) {
    s->tooLarge = true;
    // A zero size makes the format loaders stop before they allocate the pixels.
    gdk_pixbuf_loader_set_size(loader, 0, 0);
    return;
  }
  int sw, sh;
  scaledSize(*s, sw, sh);
  gdk_pixbuf_loader_set_size(loader, sw, sh);
}

}  // namespace

GdkPixbuf* decodeImageAtSize(const std::string& bytes, int width, int height, ImageFit fit, size_t maxPixels) {
  if (bytes.empty()) throw ImageError("Empty image");
  Sizing sizing{width, height, fit, maxPixels};
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  g_signal_connect(loader, "size-prepared", G_CALLBACK(onSizePrepared), &sizing);
  GError* err = nullptr;
  // Small slices, so a refused header stops the work early.
  const size_t slice = 16 * 1024;
  bool ok = true;
  for (size_t at = 0; ok && at < bytes.size() && !sizing.tooLarge; at += slice) {
    size_t n = std::min(slice, bytes.size() - at);
    ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data() + at), n, &err);
  }
  GError* closeErr = nullptr;
  // The loader must be closed before its last reference goes, even after a failed write. In that
  // case err already holds the cause, so no second error is asked for.
  bool closed = gdk_pixbuf_loader_close(loader, ok ? &closeErr : nullptr);
  // Tested before the general failure, because the zero size set by the handler can itself make
  // the loader report an error.
  if (sizing.tooLarge) {
    g_clear_error(&err);
    g_clear_error(&closeErr);
    g_object_unref(loader);
    throw ImageError("Image too large: " + std::to_string(sizing.sourceWidth) + "x" +
                     std::to_string(sizing.sourceHeight));
  }
  if (!ok || !closed) {
    std::string msg = "Cannot decode image: ";
    msg += err ? err->message : closeErr ? closeErr->message : "unknown format";
    g_clear_error(&err);
    g_clear_error(&closeErr);
    g_object_unref(loader);
    throw ImageError(msg);
  }
  // This pointer is borrowed from the loader, so the loader is released only after the picture has
  // been copied or referenced.
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader);
  if (!decoded) {
    g_object_unref(loader);
    throw ImageError("Cannot decode image: no picture");
  }
  GdkPixbuf* result;
  int dw = gdk_pixbuf_get_width(decoded), dh = gdk_pixbuf_get_height(decoded);
  // A 200x100 decode for a 100x100 box is cut from x = 50. With one side 0 there is no box to crop
  // to.
  if (fit == ImageFit::Cover && width > 0 && height > 0 && (dw > width || dh > height)) {
    int cw = std::min(dw, width), ch = std::min(dh, height);
    GdkPixbuf* view = gdk_pixbuf_new_subpixbuf(decoded, (dw - cw) / 2, (dh - ch) / 2, cw, ch);
    result = gdk_pixbuf_copy(view);  // owns only the shown part, not the whole decode
    g_object_unref(view);
  } else {
    result = GDK_PIXBUF(g_object_ref(decoded));
  }
  g_object_unref(loader);
  if (!result) throw ImageError("Cannot decode image: out of memory");
  return result;
}

}  // namespace korvel
