#pragma once
// Decoding downloaded bytes at the size they are shown. Thread-safe: runs on the decode workers.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstddef>
#include <stdexcept>
#include <string>

namespace korvel {

enum class ImageFit {
  Cover,    // fills width × height, the overflow cropped evenly from both sides
  Contain,  // fits inside width × height, aspect kept
};

class ImageError : public std::runtime_error {
 public:
  explicit ImageError(std::string message, bool cancelled = false)
      : std::runtime_error(std::move(message)), _cancelled(cancelled) {}
  bool cancelled() const { return _cancelled; }

 private:
  bool _cancelled;
};

// Decodes `bytes` (any format GdkPixbuf has a loader for) to `width` × `height` by `fit`; a side
// of 0 follows the other by the image's aspect. Images larger than `maxPixels` are refused from
// their header, before any pixel memory is taken. Returns a new reference; throws ImageError.
GdkPixbuf* decodeImageAtSize(const std::string& bytes, int width, int height, ImageFit fit, size_t maxPixels);

}  // namespace korvel
