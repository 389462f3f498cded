#pragma once
// Decodes pictures off the main loop, refusing what is too large to hold: files and bodies over
// the byte cap and pictures over the pixel cap fail with a PictureError, as do corrupt data and
// formats nothing here can read.
#include <gtkmm.h>

#include <stdexcept>
#include <string>

#include "platform/core/cancel_scope.h"
#include "platform/core/task.h"

namespace korvel {

struct PictureLimits {
  size_t maxBytes = 64u << 20;
  int64_t maxPixels = 50'000'000;
};

class PictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

Task<Glib::RefPtr<Gdk::Pixbuf>> decodePictureFile(std::string path, PictureLimits limits = {});
Task<Glib::RefPtr<Gdk::Pixbuf>> decodePictureBytes(std::string bytes, PictureLimits limits = {});
// Fetches `url` (no extra headers) and decodes the body.
Task<Glib::RefPtr<Gdk::Pixbuf>> fetchPicture(std::string url, PictureLimits limits = {}, CancelScope::Token cancel = {});

}  // namespace korvel
