/*
 * Turns a file, a byte string or a URL into a pixbuf, with the reading and decoding done on a
 * worker. The URL path downloads and hands the body to decodePictureBytes(); the file path reads
 * the file on the worker; both meet in decodeBytes(). Worker functions report failure in a
 * Decoded, and take() turns that into a wrapped pixbuf or a PictureError once the coroutine
 * resumes.
 */
#include "app/features/doc_viewer/ui/picture_decoder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>

#include "platform/core/async.h"
#include "platform/http/http_client.h"

namespace korvel {
namespace {

// take() decides by the pointer and reads the error text only when it is null.
struct Decoded {
  GdkPixbuf* pixbuf = nullptr;  // owned until wrapped on the main loop
  std::string error;
};

struct SizeCheck {
  int64_t maxPixels;
  bool tooLarge = false;
};

// Runs on a worker.
Decoded decodeBytes(const std::string& bytes, PictureLimits limits) {
  Decoded out;
  if (bytes.size() > limits.maxBytes) {
    out.error = "The picture is too large";
    return out;
  }
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  SizeCheck check{limits.maxPixels};
  // The signal fires inside the write or close calls below, so the handler may point at `check` on
  // this stack frame.
  g_signal_connect(loader, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader* l, int w, int h, gpointer p) {
                     auto* c = static_cast<SizeCheck*>(p);
                     // Widened before multiplying: 100000 × 50000 is 5,000,000,000, which does not
                     // fit in an int. With the default cap 8000 × 6000 passes (48,000,000) and
                     // 10000 × 6000 does not.
                     if (int64_t(w) * int64_t(h) > c->maxPixels) {
                       c->tooLarge = true;
                       // Decode at 1 × 1 rather than allocate the whole picture; it is refused below.
                       gdk_pixbuf_loader_set_size(l, 1, 1);
                     }
                   }),
                   &check);
  GError* error = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
  // A loader must be closed before its last reference goes, even after a failed write. In that
  // case no error slot is passed, because a GError that is already set must not be overwritten.
  ok = gdk_pixbuf_loader_close(loader, ok ? &error : nullptr) && ok;
  // Tested before `ok`, since the 1 × 1 decode of an oversized picture can succeed.
  if (check.tooLarge) {
    out.error = "The picture is too large";
  } else if (!ok) {
    out.error = error ? error->message : "The picture cannot be read";
  } else if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
    // Pictures with an orientation tag are shown upright.
    out.pixbuf = gdk_pixbuf_apply_embedded_orientation(pixbuf);
  } else {
    out.error = "The picture cannot be read";
  }
  g_clear_error(&error);
  // The loader's own pixbuf may go with it; the orientation call returned a separate reference,
  // which `out` keeps.
  g_object_unref(loader);
  return out;
}

Decoded decodeFile(const std::string& path, PictureLimits limits) {
  GStatBuf st;
  if (g_stat(path.c_str(), &st) != 0) return Decoded{nullptr, "The file cannot be opened"};
  // Refused before reading, so an oversized file is not loaded; decodeBytes() checks again what
  // was actually read.
  if (size_t(st.st_size) > limits.maxBytes) return Decoded{nullptr, "The picture is too large"};
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return Decoded{nullptr, "The file cannot be read"};
  std::string bytes(contents, length);
  g_free(contents);
  return decodeBytes(bytes, limits);
}

Glib::RefPtr<Gdk::Pixbuf> take(Decoded decoded) {
  if (!decoded.pixbuf) throw PictureError(decoded.error);
  // False takes no extra reference: the wrapper takes over the one held by Decoded.
  return Glib::wrap(decoded.pixbuf, false);
}

}  // namespace

Task<Glib::RefPtr<Gdk::Pixbuf>> decodePictureFile(std::string path, PictureLimits limits) {
  Decoded decoded = co_await runOnWorker([path, limits] { return decodeFile(path, limits); });
  co_return take(std::move(decoded));
}

Task<Glib::RefPtr<Gdk::Pixbuf>> decodePictureBytes(std::string bytes, PictureLimits limits) {
  // Shared, so that copying the job does not copy the picture's bytes.
  auto shared = std::make_shared<std::string>(std::move(bytes));
  Decoded decoded = co_await runOnWorker([shared, limits] { return decodeBytes(*shared, limits); });
  co_return take(std::move(decoded));
}

Task<Glib::RefPtr<Gdk::Pixbuf>> fetchPicture(std::string url, PictureLimits limits, CancelScope::Token cancel) {
  HttpRequest request;
  request.url = url;
  request.maxBodyBytes = limits.maxBytes;
  request.cancel = std::move(cancel);
  HttpResponse response;
  try {
    response = co_await HttpClient::shared().send(std::move(request));
  } catch (const HttpError& e) {
    throw PictureError(e.what());
  }
  // An error page must not reach the decoder, so a status outside 200 to 299, such as 404, fails
  // here.
  if (response.status < 200 || response.status >= 300)
    throw PictureError("The picture could not be fetched (status " + std::to_string(response.status) + ")");
  co_return co_await decodePictureBytes(std::move(response.body), limits);
}

}  // namespace korvel
