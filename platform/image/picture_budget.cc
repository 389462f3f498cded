/*
 * Turns the bytes of one picture into a pixbuf while holding pixel memory to a budget. A first
 * loader is fed just far enough to learn format and size, and that header picks the route: a full
 * decode at the picture's own size when two copies of it fit, otherwise a decode scaled to the
 * screen, otherwise a refusal. Full, SVG and JPEG decodes share one loader routine, whose size
 * callback reads a guard set up beforehand; large PNGs are averaged down through libpng one row at
 * a time. The outcome and source size travel back together, so a refusal can name the dimensions.
 */
#include "platform/image/picture_budget.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace korvel {
namespace {

// Input goes to the loaders in slices so that feeding can stop soon after the size callback fires,
// not at the end of a large file.
constexpr size_t kSlice = 16 * 1024;
constexpr size_t kBytesPerPixel = 4;

struct Probe {
  int width = 0, height = 0;
  bool seen = false;
};

// Runs inside gdk_pixbuf_loader_write as soon as the loader knows the size; `seen` is what ends
// the feeding loop in readPictureHeader.
void onProbeSize(GdkPixbufLoader* loader, int w, int h, gpointer data) {
  auto* p = static_cast<Probe*>(data);
  p->width = w;
  p->height = h;
  p->seen = true;
  // A zero size makes the format loaders stop before they allocate the pixels.
  gdk_pixbuf_loader_set_size(loader, 0, 0);
}

std::string formatOf(GdkPixbufLoader* loader) {
  GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader);
  if (!format) return {};
  gchar* name = gdk_pixbuf_format_get_name(format);
  std::string out = name ? name : "";
  g_free(name);
  return out;
}

// Baseline JPEG only: a progressive one keeps coefficients for the whole picture at full size,
// whatever the output scale.
bool isBaselineJpeg(const std::string& bytes) {
  // The cast matters where char is signed: a raw 0xFF byte would compare as -1 and no marker would
  // match.
  auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  size_t i = 2;
  while (i + 4 <= bytes.size()) {
    if (at(i) != 0xFF) return false;
    unsigned marker = at(i + 1);
    // Extra 0xFF bytes may pad the space before a marker, so step one byte and look again.
    if (marker == 0xFF) {
      ++i;
      continue;
    }
    // These markers stand alone with no length field; reading one would jump to a wrong place.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9)) {
      i += 2;
      continue;
    }
    // The first frame header settles it: C0 and C1 are sequential, the others in the range are not
    // accepted. C4, C8 and CC lie in the same range but are not frame headers, so they are skipped
    // like any other segment.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
      return marker == 0xC0 || marker == 0xC1;
    // The big-endian length counts its own two bytes but not the marker. A segment at 2 with
    // length 16 puts the next marker at 2 + 2 + 16 = 20.
    i += 2 + ((at(i + 2) << 8) | at(i + 3));
  }
  return false;
}

// XML that holds an <svg> element near its start: an SVG even when the format sniffing gave up on
// it (a document type with entities reads as plain XML).
bool looksLikeSvg(const std::string& bytes) {
  size_t i = bytes.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  if (i == std::string::npos || bytes[i] != '<') return false;
  return bytes.substr(0, 64 * 1024).find("<svg") != std::string::npos;
}

// Interlaced files send several passes over the picture, which the single top-to-bottom averaging
// pass in decodePngScaled cannot use. Data too short to hold the flag counts as not interlaced.
bool isInterlacedPng(const std::string& bytes) {
  // Signature (8), IHDR length and type (8), width, height, depth, colour, compression, filter,
  // interlace.
  return bytes.size() > 28 && bytes[28] != 0;
}

// The largest size that fits the screen, the aspect kept, never above the picture's own.
void fitToScreen(int w, int h, const PictureBudget& budget, int& tw, int& th) {
  // 4000 × 3000 on a 1920 × 1080 screen gives min(0.48, 0.36, 1) = 0.36, so 1440 × 1080. A very
  // flat picture, 100000 × 10, would round to height 0, hence the floor of 1. `w` and `h` must be
  // positive.
  double scale = std::min({double(std::max(1, budget.screenWidth)) / w, double(std::max(1, budget.screenHeight)) / h, 1.0});
  tw = std::max(1, int(std::lround(w * scale)));
  th = std::max(1, int(std::lround(h * scale)));
}

// Borrows the bytes, which must outlive the decode. `at` never passes the end, so the subtraction
// in readPng cannot wrap.
struct PngSource {
  const std::string* bytes;
  size_t at = 0;
};

void readPng(png_structp png, png_bytep out, png_size_t n) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  if (src->bytes->size() - src->at < n) png_error(png, "the file ends early");
  std::memcpy(out, src->bytes->data() + src->at, n);
  src->at += n;
}

// What the row-by-row decode holds; on the heap, so a jump out of libpng frees it all.
struct PngScratch {
  png_structp png = nullptr;
  png_infop info = nullptr;
  unsigned char* row = nullptr;
  uint32_t* sums = nullptr;  // r, g, b, a, count per output pixel of the current output row
  int* column = nullptr;     // output column of each source column
  GdkPixbuf* out = nullptr;
  char message[200] = {};
  // `out` is still set here only when the decode failed; success clears it first and hands the
  // reference to the caller.
  ~PngScratch() {
    std::free(row);
    std::free(sums);
    std::free(column);
    if (out) g_object_unref(out);
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

// libpng requires that an error handler does not return. The message is copied before the jump
// because its storage may belong to a stack frame the jump discards.
void pngFailed(png_structp png, png_const_charp message) {
  auto* s = static_cast<PngScratch*>(png_get_error_ptr(png));
  g_strlcpy(s->message, message, sizeof s->message);
  png_longjmp(png, 1);
}

void pngWarned(png_structp, png_const_charp) {}

// Writes the averages of one finished output row and zeroes the sums for the next. Adding n / 2
// rounds to nearest: 10 and 13 sum to 23, and (23 + 1) / 2 = 12.
void flushRow(PngScratch& s, int tw, int oy) {
  guchar* pixels = gdk_pixbuf_get_pixels(s.out) + size_t(oy) * gdk_pixbuf_get_rowstride(s.out);
  for (int x = 0; x < tw; ++x) {
    uint32_t* p = s.sums + size_t(x) * 5;
    uint32_t n = std::max<uint32_t>(1, p[4]);
    for (int c = 0; c < 4; ++c) pixels[x * 4 + c] = guchar((p[c] + n / 2) / n);
  }
  std::memset(s.sums, 0, size_t(tw) * 5 * sizeof(uint32_t));
}

// A box filter over the rows as libpng hands them out: only one source row and one output row
// of sums are held besides the result.
GdkPixbuf* decodePngScaled(const std::string& bytes, int w, int h, int tw, int th, std::string& reason) {
  auto s = std::make_unique<PngScratch>();
  PngSource source{&bytes};
  s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, s.get(), pngFailed, pngWarned);
  if (!s->png) return nullptr;
  s->info = png_create_info_struct(s->png);
  if (!s->info) return nullptr;
  PngScratch* scratch = s.get();
  // A png_error below returns here with a nonzero value. Anything allocated after this point must
  // hang off the scratch object, since locals changed after setjmp are not dependable after the
  // jump.
  if (setjmp(png_jmpbuf(scratch->png))) {
    reason = scratch->message;
    return nullptr;
  }
  png_set_user_limits(scratch->png, 1u << 20, 1u << 20);
  png_set_read_fn(scratch->png, &source, readPng);
  png_read_info(scratch->png, scratch->info);
  // The buffers and both loops are sized from the caller's `w` and `h`, so a differing header must
  // stop the decode before a row is read.
  if (int(png_get_image_width(scratch->png, scratch->info)) != w ||
      int(png_get_image_height(scratch->png, scratch->info)) != h)
    png_error(scratch->png, "the header changed");
  int colour = png_get_color_type(scratch->png, scratch->info);
  int depth = png_get_bit_depth(scratch->png, scratch->info);
  if (depth == 16) png_set_strip_16(scratch->png);
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(scratch->png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(scratch->png);
  if (png_get_valid(scratch->png, scratch->info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(scratch->png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(scratch->png);
  png_set_filler(scratch->png, 0xFF, PNG_FILLER_AFTER);
  // Must follow the png_set calls above: only then does png_get_rowbytes report the converted
  // layout checked next, 4 bytes a pixel, which the row buffer and the summing loop rely on.
  png_read_update_info(scratch->png, scratch->info);
  if (png_get_rowbytes(scratch->png, scratch->info) != size_t(w) * 4) png_error(scratch->png, "unexpected row layout");

  scratch->row = static_cast<unsigned char*>(std::malloc(size_t(w) * 4));
  scratch->sums = static_cast<uint32_t*>(std::calloc(size_t(tw) * 5, sizeof(uint32_t)));
  scratch->column = static_cast<int*>(std::malloc(size_t(w) * sizeof(int)));
  scratch->out = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, tw, th);
  if (!scratch->row || !scratch->sums || !scratch->column || !scratch->out) png_error(scratch->png, "out of memory");
  // Maps source columns to output columns. With w = 4000 and tw = 1440, columns 0 to 2 go to 0 and
  // column 3 goes to 1 (4320 / 4000).
  for (int x = 0; x < w; ++x) scratch->column[x] = int(int64_t(x) * tw / w);

  int current = 0;
  for (int y = 0; y < h; ++y) {
    png_read_row(scratch->png, scratch->row, nullptr);
    // As `th` is never above `h`, this grows by at most one per source row, so no output row is
    // skipped and left unwritten.
    int oy = int(int64_t(y) * th / h);
    if (oy != current) {
      flushRow(*scratch, tw, current);
      current = oy;
    }
    const unsigned char* p = scratch->row;
    for (int x = 0; x < w; ++x, p += 4) {
      uint32_t* sum = scratch->sums + size_t(scratch->column[x]) * 5;
      sum[0] += p[0];
      sum[1] += p[1];
      sum[2] += p[2];
      sum[3] += p[3];
      sum[4] += 1;
    }
  }
  // No later row arrives to trigger the flush of the last output row.
  flushRow(*scratch, tw, current);
  GdkPixbuf* out = scratch->out;
  scratch->out = nullptr;
  return out;
}

struct Guard {
  int targetWidth = 0, targetHeight = 0;  // 0: the picture's own size
  int64_t allowedPixels = 0;              // what the loader may allocate at the size it is told
  bool refused = false;
};

// With a target set, the loader is told to scale to it; without one, the announced size is checked
// against the allowance and nothing is changed if it fits.
void onDecodeSize(GdkPixbufLoader* loader, int w, int h, gpointer data) {
  auto* g = static_cast<Guard*>(data);
  if (g->targetWidth > 0) {
    gdk_pixbuf_loader_set_size(loader, g->targetWidth, g->targetHeight);
  } else if (w <= 0 || h <= 0 || int64_t(w) * h > g->allowedPixels) {
    // A header that differs from the probe's (another frame, another layer) is held to the budget too.
    g->refused = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }
}

GdkPixbuf* decodeWithLoader(const std::string& bytes, Guard& guard, std::string& reason) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  g_signal_connect(loader, "size-prepared", G_CALLBACK(onDecodeSize), &guard);
  GError* error = nullptr;
  bool ok = true;
  for (size_t at = 0; ok && at < bytes.size() && !guard.refused; at += kSlice)
    ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data() + at),
                                 std::min(kSlice, bytes.size() - at), &error);
  GError* closeError = nullptr;
  // A loader has to be closed before its last reference goes, even after a failed write. In that
  // case the close error is not collected, so the write's own message is the one reported.
  bool closed = gdk_pixbuf_loader_close(loader, ok ? &closeError : nullptr);
  GdkPixbuf* result = nullptr;
  if (!guard.refused && ok && closed) {
    // Returns a reference of its own, so the result outlives the loader released below.
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader))
      result = gdk_pixbuf_apply_embedded_orientation(pixbuf);  // upright, as taken
  }
  if (!result && !guard.refused)
    reason = error ? error->message : closeError ? closeError->message : "no picture in the data";
  g_clear_error(&error);
  g_clear_error(&closeError);
  g_object_unref(loader);
  return result;
}

}  // namespace

// Write and close errors are ignored: stopping early and asking for a zero size can both cause
// them, so success rests on the reported size alone.
PictureHeader readPictureHeader(const std::string& bytes) {
  PictureHeader header;
  if (bytes.empty()) return header;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  Probe probe;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(onProbeSize), &probe);
  bool ok = true;
  for (size_t at = 0; ok && !probe.seen && at < bytes.size(); at += kSlice)
    ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data() + at),
                                 std::min(kSlice, bytes.size() - at), nullptr);
  header.format = formatOf(loader);
  gdk_pixbuf_loader_close(loader, nullptr);
  g_object_unref(loader);
  header.width = probe.width;
  header.height = probe.height;
  header.ok = probe.seen && probe.width > 0 && probe.height > 0;
  return header;
}

DecodedPicture decodePictureWithinBudget(const std::string& bytes, const PictureBudget& budget) {
  DecodedPicture out;
  PictureHeader header = readPictureHeader(bytes);
  // Set before any refusal, so pictureRefusalText can state the size.
  out.sourceWidth = header.width;
  out.sourceHeight = header.height;
  bool svg = header.format == "svg" || (header.format.empty() && looksLikeSvg(bytes));
  if (!header.ok) {
    out.outcome = svg ? PictureOutcome::SvgRefused : PictureOutcome::Unreadable;
    out.reason = header.format.empty() ? "no known picture format" : "no size in the " + header.format + " header";
    return out;
  }
  if (bytes.size() > budget.maxBytes) {
    out.outcome = PictureOutcome::TooLarge;
    out.reason = "the file is over the byte cap";
    return out;
  }
  int64_t w = header.width, h = header.height;
  int64_t pixels = w * h;
  // An SVG is exempt because it can be drawn straight at the target size, whatever size it
  // declares.
  if (pixels > budget.maxPixels && !svg) {
    out.outcome = PictureOutcome::TooLarge;
    out.reason = "over the pixel cap";
    return out;
  }
  int tw, th;
  fitToScreen(header.width, header.height, budget, tw, th);
  size_t shown = size_t(tw) * th * kBytesPerPixel;
  // A full decode may be copied once more (upright turn, or the loader's own scaling).
  bool fullFits = size_t(pixels) * kBytesPerPixel * 2 <= budget.memoryBytes;
  Guard guard;
  // The same limit as fullFits, in pixels: 256 MiB / 8 = 33,554,432. A 6000 × 5000 picture passes
  // and keeps its own size, even above the screen's; 8000 × 5000 does not.
  guard.allowedPixels = int64_t(budget.memoryBytes / (kBytesPerPixel * 2));
  GdkPixbuf* pixbuf = nullptr;
  if (fullFits) {
    pixbuf = decodeWithLoader(bytes, guard, out.reason);
  } else if (svg) {
    guard.targetWidth = tw;
    guard.targetHeight = th;
    pixbuf = decodeWithLoader(bytes, guard, out.reason);
  } else if (header.format == "png" && !isInterlacedPng(bytes) && shown <= budget.memoryBytes) {
    pixbuf = decodePngScaled(bytes, header.width, header.height, tw, th, out.reason);
  } else if (header.format == "jpeg" && isBaselineJpeg(bytes)) {
    // libjpeg scales by 1/2, 1/4 or 1/8 while it decodes; the loader takes the rest.
    int denominator = 1;
    while (denominator < 8 && w / (denominator * 2) >= tw && h / (denominator * 2) >= th) denominator *= 2;
    // 20000 × 10000 shown at 1920 × 960 reaches denominator 8, as 2500 × 1250 still covers the
    // target. Sides round up, and the reduced decode and the final picture are counted together
    // because both exist during the last scaling.
    size_t decoded = size_t((w + denominator - 1) / denominator) * size_t((h + denominator - 1) / denominator) * kBytesPerPixel;
    if (decoded + shown > budget.memoryBytes) {
      out.outcome = PictureOutcome::TooLarge;
      out.reason = "too large even at an eighth";
      return out;
    }
    guard.targetWidth = tw;
    guard.targetHeight = th;
    pixbuf = decodeWithLoader(bytes, guard, out.reason);
  } else {
    // Reached over budget by progressive JPEGs, interlaced PNGs and formats with no scaled route
    // here.
    out.outcome = PictureOutcome::TooLarge;
    out.reason = "over the memory budget and not decodable scaled";
    return out;
  }
  // Tested first because a refused decode also yields no pixbuf and would otherwise be reported as
  // unreadable.
  if (guard.refused) {
    out.outcome = PictureOutcome::TooLarge;
    out.reason = "a frame over the memory budget";
  } else if (pixbuf) {
    out.pixbuf = pixbuf;
    out.outcome = PictureOutcome::Shown;
  } else {
    out.outcome = svg ? PictureOutcome::SvgRefused : PictureOutcome::Unreadable;
  }
  return out;
}

std::string pictureRefusalText(const DecodedPicture& decoded) {
  switch (decoded.outcome) {
    case PictureOutcome::TooLarge:
      if (decoded.sourceWidth > 0 && decoded.sourceHeight > 0)
        return "This picture is too large to show (" + std::to_string(decoded.sourceWidth) + " × " +
               std::to_string(decoded.sourceHeight) + ")";
      return "This picture is too large to show";
    case PictureOutcome::SvgRefused:
      return "This SVG picture cannot be shown: its content was refused";
    default:
      return {};
  }
}

}  // namespace korvel
