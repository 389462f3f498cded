#pragma once
// Decodes pictures off the main loop within a fixed memory budget (platform/image/picture_budget.h):
// large pictures come out scaled to the screen; what cannot be shown fails with a PictureError
// that says whether the picture was refused (with the words the viewer shows) or unreadable.
#include <gtkmm.h>

#include <stdexcept>
#include <string>

#include "platform/core/cancel_scope.h"
#include "platform/core/task.h"

namespace korvel {

struct PictureLimits {
  size_t maxBytes = 64u << 20;
  int64_t maxPixels = 1'000'000'000;
  size_t memoryBytes = 256u << 20;
  int screenWidth = 1920, screenHeight = 1080;  // large pictures are decoded to fit in this
};

class PictureError : public std::runtime_error {
 public:
  // `refusal` empty: unreadable (corrupt, unknown format, not fetched); else the viewer's words.
  PictureError(const std::string& reason, std::string refusal = {})
      : std::runtime_error(reason), _refusal(std::move(refusal)) {}
  const std::string& refusal() const { return _refusal; }

 private:
  std::string _refusal;
};

Task<Glib::RefPtr<Gdk::Pixbuf>> decodePictureFile(std::string path, PictureLimits limits = {});
Task<Glib::RefPtr<Gdk::Pixbuf>> decodePictureBytes(std::string bytes, PictureLimits limits = {});
// Fetches `url` (no extra headers) and decodes the body.
Task<Glib::RefPtr<Gdk::Pixbuf>> fetchPicture(std::string url, PictureLimits limits = {}, CancelScope::Token cancel = {});

}  // namespace korvel
