#pragma once
// Decoding a whole picture for the viewer within a fixed memory budget. The size is read from the
// header before any pixel memory is taken; a picture whose full decode would pass the budget is
// decoded scaled to the screen (PNG row by row, JPEG and SVG by their own scaling), and one that
// cannot be is refused with its size. Thread-safe: runs on a worker.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvel {

struct PictureBudget {
  size_t maxBytes = 64u << 20;       // the file or body itself
  size_t memoryBytes = 256u << 20;   // pixel memory one decode may take
  int64_t maxPixels = 1'000'000'000; // beyond this even a scaled decode takes too long
  int screenWidth = 1920, screenHeight = 1080;
};

enum class PictureOutcome { Shown, TooLarge, SvgRefused, Unreadable };

struct DecodedPicture {
  GdkPixbuf* pixbuf = nullptr;  // a new reference when Shown
  PictureOutcome outcome = PictureOutcome::Unreadable;
  int sourceWidth = 0, sourceHeight = 0;  // from the header, when it could be read
  std::string reason;                     // the decoder's words, for the log
};

// The header alone: width, height and the loader's format name ("png", "jpeg", "svg", ...).
struct PictureHeader {
  int width = 0, height = 0;
  std::string format;
  bool ok = false;
};
PictureHeader readPictureHeader(const std::string& bytes);

DecodedPicture decodePictureWithinBudget(const std::string& bytes, const PictureBudget& budget);

// What the viewer says for a refused picture; empty for an unreadable one (the unsupported screen).
std::string pictureRefusalText(const DecodedPicture& decoded);

}  // namespace korvel
