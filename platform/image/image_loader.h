#pragma once
// The program's one network-image loader. Decoded pictures are kept in a memory LRU, downloaded
// bytes in a size-capped disk cache under the XDG cache folder; one download per address at a
// time however many callers ask; decoding at the shown size on a few workers; http and https only,
// with a byte and a pixel cap. Cancelling a caller's token drops that caller at once; a download
// that no caller waits for any more is aborted.
#include <gdkmm/pixbuf.h>

#include <cstddef>
#include <memory>
#include <string>

#include "platform/core/cancel_scope.h"
#include "platform/core/task.h"
#include "platform/image/image_decode.h"

namespace korvel {

struct ImageLoaderOptions {
  std::string cacheDir = defaultCacheDir();  // "" keeps nothing on disk
  size_t diskCapBytes = size_t(256) << 20;
  size_t memoryCapBytes = size_t(64) << 20;  // decoded pixels
  size_t maxDownloadBytes = size_t(16) << 20;
  size_t maxPixels = size_t(40) << 20;  // of the source image, read from its header
  std::string proxyPrefix;                // "" fetches images from their own address
  int decodeThreads = 4;
  unsigned ioTimeoutSeconds = 30;  // a host that stops sending
  int connectionsPerHost = 16;

  // $XDG_CACHE_HOME/korvel/images
  static std::string defaultCacheDir();
};

struct ImageLoaderStats {
  size_t downloads = 0;    // requests sent
  size_t diskHits = 0;
  size_t memoryHits = 0;
  size_t decodes = 0;
};

class ImageLoader {
 public:
  explicit ImageLoader(ImageLoaderOptions options = {});
  ~ImageLoader();
  ImageLoader(const ImageLoader&) = delete;
  ImageLoader& operator=(const ImageLoader&) = delete;

  // The process's loader, made on first use with the options given to configureShared (the
  // product sets its image proxy there; platform knows no product setting).
  static ImageLoader& shared();
  static void configureShared(ImageLoaderOptions options);

  // The picture at `url` decoded to `width` × `height` device pixels by `fit` (a side of 0
  // follows the other). Throws ImageError: refused address, failed download, bad or oversized
  // image, or cancelled (`cancelled()` true) as soon as `token` is cancelled.
  Task<Glib::RefPtr<Gdk::Pixbuf>> load(std::string url, int width, int height, CancelScope::Token token = {},
                                       ImageFit fit = ImageFit::Cover);

  // The decoded picture when the memory cache holds it at that size; never loads.
  Glib::RefPtr<Gdk::Pixbuf> cached(const std::string& url, int width, int height, ImageFit fit = ImageFit::Cover) const;

  // `url` in the image proxy's form when a proxy prefix is set, otherwise `url` itself.
  std::string proxied(const std::string& url) const;

  const ImageLoaderOptions& options() const;
  ImageLoaderStats stats() const;
  // Work still out (downloads and decodes); 0 once everything has ended or been cancelled.
  size_t inFlight() const;
  size_t memoryBytes() const;
  // Drops the decoded pictures (the disk cache stays).
  void clearMemory();

  struct State;  // opaque; shared with the work still out

 private:
  std::shared_ptr<State> _state;
};

}  // namespace korvel
