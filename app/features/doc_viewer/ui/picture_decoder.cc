/*
 * Turns a path, a byte string or a URL into a pixbuf, reading and decoding on a worker while the
 * caller awaits. A download is passed on to decodePictureBytes(), and both decoding routes end in
 * take(), which turns a result that cannot be shown into a PictureError. The worker closures own
 * or share what they read, so they do not depend on the caller's variables.
 */
#include "app/features/doc_viewer/ui/picture_decoder.h"

#include <glib/gstdio.h>

#include <cstdio>

#include "platform/core/async.h"
#include "platform/http/http_client.h"
#include "platform/image/picture_budget.h"

namespace korvel {
namespace {

PictureBudget budgetOf(const PictureLimits& limits) {
  PictureBudget b;
  b.maxBytes = limits.maxBytes;
  b.maxPixels = limits.maxPixels;
  b.memoryBytes = limits.memoryBytes;
  b.screenWidth = limits.screenWidth;
  b.screenHeight = limits.screenHeight;
  return b;
}

// Runs on a worker.
DecodedPicture decodeFile(const std::string& path, PictureLimits limits) {
  DecodedPicture out;
  GStatBuf st;
  if (g_stat(path.c_str(), &st) != 0) {
    out.reason = "the file cannot be opened";
    return out;
  }
  FILE* f = g_fopen(path.c_str(), "rb");
  if (!f) {
    out.reason = "the file cannot be read";
    return out;
  }
  // Over the byte cap only the header is read, for the size the refusal names.
  bool overCap = size_t(st.st_size) > limits.maxBytes;
  // With the default cap of 64 MiB, a 100 MiB file has just its first 256 KiB read.
  size_t want = overCap ? std::min<size_t>(256 * 1024, st.st_size) : size_t(st.st_size);
  std::string bytes(want, '\0');
  size_t got = want ? std::fread(bytes.data(), 1, want, f) : 0;
  std::fclose(f);
  // A file that shrank after the stat gives a short read; the zero padding left over must not be
  // taken for picture data.
  bytes.resize(got);
  if (overCap) {
    PictureHeader header = readPictureHeader(bytes);
    out.outcome = PictureOutcome::TooLarge;
    out.sourceWidth = header.width;
    out.sourceHeight = header.height;
    out.reason = "the file is over the byte cap";
    return out;
  }
  return decodePictureWithinBudget(bytes, budgetOf(limits));
}

Glib::RefPtr<Gdk::Pixbuf> take(DecodedPicture decoded) {
  if (decoded.outcome != PictureOutcome::Shown || !decoded.pixbuf)
    throw PictureError(decoded.reason.empty() ? "the picture cannot be read" : decoded.reason, pictureRefusalText(decoded));
  // With false, wrap() takes over the existing reference instead of adding one, so the RefPtr
  // frees the pixbuf.
  return Glib::wrap(decoded.pixbuf, false);
}

}  // namespace

Task<Glib::RefPtr<Gdk::Pixbuf>> decodePictureFile(std::string path, PictureLimits limits) {
  DecodedPicture decoded = co_await runOnWorker([path, limits] { return decodeFile(path, limits); });
  co_return take(std::move(decoded));
}

Task<Glib::RefPtr<Gdk::Pixbuf>> decodePictureBytes(std::string bytes, PictureLimits limits) {
  // Copying the closure then copies a pointer, not the picture's bytes.
  auto shared = std::make_shared<std::string>(std::move(bytes));
  DecodedPicture decoded =
      co_await runOnWorker([shared, limits] { return decodePictureWithinBudget(*shared, budgetOf(limits)); });
  co_return take(std::move(decoded));
}

Task<Glib::RefPtr<Gdk::Pixbuf>> fetchPicture(std::string url, PictureLimits limits, CancelScope::Token cancel) {
  HttpRequest request;
  request.url = url;
  // The body gets the same byte cap as a local file.
  request.maxBodyBytes = limits.maxBytes;
  request.cancel = std::move(cancel);
  HttpResponse response;
  try {
    response = co_await HttpClient::shared().send(std::move(request));
  } catch (const HttpError& e) {
    // No refusal is given here or for a bad status, so the viewer treats both as unreadable.
    throw PictureError(e.what());
  }
  if (response.status < 200 || response.status >= 300)
    throw PictureError("The picture could not be fetched (status " + std::to_string(response.status) + ")");
  co_return co_await decodePictureBytes(std::move(response.body), limits);
}

}  // namespace korvel
