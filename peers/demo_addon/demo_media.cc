/*
 * Makes the demo's pictures and videos. Posters are drawn with cairo and returned as PNG bytes;
 * gdk-pixbuf fills solid pictures and converts between formats, both ending in encode(). Videos
 * come from ffmpeg's test sources, are written to a folder once and reused on later runs. Trouble
 * with running ffmpeg or with encoding is raised as std::runtime_error carrying the tool's own
 * message.
 */
#include "peers/demo_addon/demo_media.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <stdexcept>

namespace korvel::peers {

namespace {

// Cairo may hand the PNG over in several pieces, so each is appended to the string behind closure.
cairo_status_t appendPng(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

struct VideoSpec {
  const char* file;
  const char* source;  // lavfi video source
  int toneHz;
};

const VideoSpec kVideos[] = {
    {"demo-testsrc.mp4", "testsrc", 440},
    {"demo-testsrc2.mp4", "testsrc2", 660},
    {"demo-bars.mp4", "smptehdbars", 550},
};

// demo_catalog.cc states this length as "8 s" and its subtitles end at 7.5 seconds, so change them
// together.
constexpr int kSeconds = 8;

// Blocks until ffmpeg exits. Failing to start and exiting with an error are told apart, and the
// second includes what ffmpeg wrote to stderr.
void runFfmpeg(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  gchar* err = nullptr;
  gint status = 0;
  GError* error = nullptr;
  gboolean ok = g_spawn_sync(nullptr, argv.data(), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr,
                             nullptr, nullptr, &err, &status, &error);
  std::string errText = err ? err : "";
  g_free(err);
  if (!ok) {
    std::string msg = error ? error->message : "spawn failed";
    g_clear_error(&error);
    throw std::runtime_error("cannot run ffmpeg: " + msg);
  }
  if (!g_spawn_check_wait_status(status, &error)) {
    std::string msg = error ? error->message : "failed";
    g_clear_error(&error);
    throw std::runtime_error("ffmpeg " + msg + ": " + errText);
  }
}

}  // namespace

std::string renderPoster(const std::string& title, int width, int height, unsigned rgb) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  // 0x3a6ea5 gives 58, 110 and 165, each divided by 255 for cairo's 0 to 1 range.
  double r = ((rgb >> 16) & 0xff) / 255.0, g = ((rgb >> 8) & 0xff) / 255.0, b = (rgb & 0xff) / 255.0;
  cairo_pattern_t* fill = cairo_pattern_create_linear(0, 0, 0, height);
  cairo_pattern_add_color_stop_rgb(fill, 0, r, g, b);
  cairo_pattern_add_color_stop_rgb(fill, 1, r * 0.35, g * 0.35, b * 0.35);
  cairo_set_source(cr, fill);
  cairo_paint(cr);
  cairo_pattern_destroy(fill);

  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  double size = width / 9.0;
  cairo_set_font_size(cr, size);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, title.c_str(), &ext);
  // Shrink long titles to fit the width.
  if (ext.width > width * 0.9) {
    // At width 300 the limit is 270: a title measuring 360 goes from size 33.3 to 25. It is
    // measured again because the centring below uses the new extents.
    size *= width * 0.9 / ext.width;
    cairo_set_font_size(cr, size);
    cairo_text_extents(cr, title.c_str(), &ext);
  }
  cairo_set_source_rgb(cr, 1, 1, 1);
  // Subtracting x_bearing centres the ink rather than the text origin; the y value is the
  // baseline, 360 for a height of 450.
  cairo_move_to(cr, (width - ext.width) / 2 - ext.x_bearing, height * 0.8);
  cairo_show_text(cr, title.c_str());
  cairo_destroy(cr);

  std::string png;
  cairo_surface_write_to_png_stream(surface, &appendPng, &png);
  cairo_surface_destroy(surface);
  return png;
}

namespace {
std::string encode(GdkPixbuf* pixbuf, const char* format) {
  gchar* buffer = nullptr;
  gsize n = 0;
  GError* err = nullptr;
  if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &n, format, &err, nullptr)) {
    std::string msg = err ? err->message : "unknown";
    g_clear_error(&err);
    throw std::runtime_error(std::string("cannot encode ") + format + ": " + msg);
  }
  std::string out(buffer, n);
  g_free(buffer);
  return out;
}
}  // namespace

std::string solidPicture(int width, int height, unsigned rgb, const char* format) {
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  // gdk_pixbuf_fill takes RRGGBBAA, so 0x3a6ea5 becomes 0x3a6ea5ff, fully opaque.
  gdk_pixbuf_fill(p, (guint32(rgb) << 8) | 0xff);
  std::string out = encode(p, format);
  g_object_unref(p);
  return out;
}

std::string convertPicture(const std::string& bytes, const char* format) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* err = nullptr;
  // The picture is complete only once the loader is closed, and closing is also where cut-off data
  // is reported, so both calls have to succeed.
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &err) &&
            gdk_pixbuf_loader_close(loader, &err);
  if (!ok) {
    std::string msg = err ? err->message : "unknown";
    g_clear_error(&err);
    gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    throw std::runtime_error("cannot read picture: " + msg);
  }
  // The loader owns the pixbuf, so it is released only after encoding.
  std::string out = encode(gdk_pixbuf_loader_get_pixbuf(loader), format);
  g_object_unref(loader);
  return out;
}

std::vector<std::string> ensureDemoVideos(const std::string& dir) {
  if (g_mkdir_with_parents(dir.c_str(), 0755) != 0) throw std::runtime_error("cannot create " + dir);
  std::vector<std::string> paths;
  for (const auto& video : kVideos) {
    gchar* path = g_build_filename(dir.c_str(), video.file, nullptr);
    std::string target = path;
    g_free(path);
    paths.push_back(target);
    GStatBuf st;
    // An empty file counts as missing. Nothing else is compared, so a change to a video's settings
    // or to kSeconds takes effect only after the old files are deleted.
    if (g_stat(target.c_str(), &st) == 0 && st.st_size > 0) continue;
    // Written beside the target and renamed, so an interrupted run leaves no half file behind.
    std::string partial = target + ".part.mp4";
    std::string seconds = std::to_string(kSeconds);
    runFfmpeg({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
               std::string(video.source) + "=duration=" + seconds + ":size=640x360:rate=25", "-f", "lavfi", "-i",
               "sine=frequency=" + std::to_string(video.toneHz) + ":duration=" + seconds, "-c:v", "libx264", "-preset",
               "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k", "-movflags", "+faststart", "-shortest",
               partial});
    if (g_rename(partial.c_str(), target.c_str()) != 0) throw std::runtime_error("cannot rename " + partial);
  }
  return paths;
}

}  // namespace korvel::peers
