/*
 * Answers a request from the nearest layer that has it: memory, then disk, then the network.
 * load() joins one flight per address, size and fit. Inside it picture() reads and decodes on the
 * pool, joining a second flight, keyed by address alone, when it needs a download. The coroutines
 * and their counters stay on the main loop, and only the lambdas given to the pool run on workers.
 * Each coroutine holds the State by shared pointer, so work still out can finish after the loader
 * is gone.
 */
#include "platform/image/image_loader.h"

#include <libsoup/soup.h>

#include <cstdlib>
#include <map>

#include "platform/http/web_url.h"
#include "platform/image/decode_pool.h"
#include "platform/image/disk_image_cache.h"
#include "platform/image/image_url.h"
#include "platform/image/memory_image_cache.h"
#include "platform/image/single_flight.h"

namespace korvel {

namespace {

using Bytes = std::shared_ptr<const std::string>;

// One download: the response head, then the body in chunks up to the cap.
struct Fetch {
  // The message and the stream are references owned here and released in the destructor. The
  // cancellable is borrowed from the flight that runs the download.
  SoupMessage* msg = nullptr;
  GInputStream* stream = nullptr;
  GCancellable* cancellable = nullptr;
  std::coroutine_handle<> waiter;
  size_t cap = 0;
  std::string body;
  std::string error;
  bool cancelled = false;

  ~Fetch() {
    if (stream) g_object_unref(stream);
    if (msg) g_object_unref(msg);
  }

  // Takes ownership of `err`. Resuming comes last here and in the callbacks below, because the
  // coroutine that owns this Fetch may run to its end and destroy it.
  void fail(GError* err) {
    cancelled = g_error_matches(err, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    error = err ? err->message : "unknown error";
    g_clear_error(&err);
    waiter.resume();
  }

  static void onSent(GObject* source, GAsyncResult* res, gpointer p) {
    auto* f = static_cast<Fetch*>(p);
    GError* err = nullptr;
    f->stream = soup_session_send_finish(SOUP_SESSION(source), res, &err);
    if (!f->stream) return f->fail(err);
    guint status = soup_message_get_status(f->msg);
    if (status < 200 || status >= 300) {
      f->error = "Image request answered " + std::to_string(status);
      return f->waiter.resume();
    }
    goffset length = soup_message_headers_get_content_length(soup_message_get_response_headers(f->msg));
    // Only an early way out: a response without a declared length reports 0 and passes, so
    // onRead() counts the bytes as well.
    if (length > 0 && size_t(length) > f->cap) {
      f->error = "Image larger than " + std::to_string(f->cap) + " bytes";
      return f->waiter.resume();
    }
    f->readMore();
  }

  void readMore() {
    // One read is out at a time, and onRead() asks for the next, so chunks are appended in order.
    g_input_stream_read_bytes_async(stream, 64 * 1024, G_PRIORITY_DEFAULT, cancellable, &Fetch::onRead, this);
  }

  static void onRead(GObject* source, GAsyncResult* res, gpointer p) {
    auto* f = static_cast<Fetch*>(p);
    GError* err = nullptr;
    GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), res, &err);
    if (!chunk) return f->fail(err);
    gsize n = 0;
    auto* data = static_cast<const char*>(g_bytes_get_data(chunk, &n));
    // An empty chunk is the end of the stream. `error` is still empty then, which download() takes
    // as success.
    if (n == 0) {
      g_bytes_unref(chunk);
      return f->waiter.resume();
    }
    // Checked before appending, so the body never grows past the cap. A body of exactly `cap`
    // bytes is accepted.
    if (f->body.size() + n > f->cap) {
      g_bytes_unref(chunk);
      f->error = "Image larger than " + std::to_string(f->cap) + " bytes";
      return f->waiter.resume();
    }
    f->body.append(data, n);
    g_bytes_unref(chunk);
    f->readMore();
  }
};

struct FetchAwaiter {
  SoupSession* session;
  Fetch* fetch;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    // Stored before the request starts, so every callback finds a handle to resume.
    fetch->waiter = h;
    soup_session_send_async(session, fetch->msg, G_PRIORITY_DEFAULT, fetch->cancellable, &Fetch::onSent, fetch);
  }
  void await_resume() const noexcept {}
};

// Cover at 100 by 50 gives "100x50c " followed by the address. Size and fit are in the key because
// the same address decoded another way is a different picture. The same key serves the memory
// cache and the picture flight.
std::string memoryKey(const std::string& url, int w, int h, ImageFit fit) {
  return std::to_string(w) + "x" + std::to_string(h) + (fit == ImageFit::Cover ? "c " : "f ") + url;
}

}  // namespace

std::string ImageLoaderOptions::defaultCacheDir() {
  // Read at each call: GLib keeps the first answer for the process.
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  // An empty XDG_CACHE_HOME counts as unset and falls back to GLib's cache folder.
  gchar* p = g_build_filename(xdg && *xdg ? xdg : g_get_user_cache_dir(), "korvel", "images", nullptr);
  std::string out = p;
  g_free(p);
  return out;
}

struct ImageLoader::State {
  explicit State(ImageLoaderOptions o)
      : options(std::move(o)),
        disk(DiskImageCache::of(options.cacheDir, options.diskCapBytes)),
        memory(options.memoryCapBytes),
        pool(options.decodeThreads) {
    // The limit over all hosts is at least 64 and is raised with the per-host limit, which could
    // otherwise not be reached.
    session = soup_session_new_with_options("timeout", options.ioTimeoutSeconds, "idle-timeout", 60u, "max-conns",
                                            std::max(64, options.connectionsPerHost), "max-conns-per-host",
                                            options.connectionsPerHost, "user-agent", "korvel/1.0", nullptr);
    // Reads the folder's index now, so the first screen's misses are known without a worker.
    pool.post([d = disk] { d->bytes(); });
  }
  ~State() { g_object_unref(session); }

  // Declared first because the members after it are initialised from it, and C++ initialises
  // members in declaration order.
  ImageLoaderOptions options;
  std::shared_ptr<DiskImageCache> disk;
  MemoryImageCache memory;
  DecodePool pool;
  SoupSession* session;
  // Two flights, so one address asked for at two sizes is decoded twice but downloaded once when
  // the requests overlap.
  SingleFlight<Glib::RefPtr<Gdk::Pixbuf>> pictures;  // by address and shown size
  SingleFlight<Bytes> downloads;                      // by address
  ImageLoaderStats stats;
};

namespace {

Task<Bytes> download(std::shared_ptr<ImageLoader::State> st, std::string url, GCancellable* cancellable);
Task<Glib::RefPtr<Gdk::Pixbuf>> picture(std::shared_ptr<ImageLoader::State> st, std::string url, int w, int h,
                                        ImageFit fit, GCancellable* cancellable);

Task<Bytes> download(std::shared_ptr<ImageLoader::State> st, std::string url, GCancellable* cancellable) {
  // Lives in the coroutine frame, so its address stays valid for the callbacks while the coroutine
  // is suspended.
  Fetch fetch;
  fetch.cap = st->options.maxDownloadBytes;
  fetch.cancellable = cancellable;
  // Null when libsoup cannot parse the address. It is thrown before the counter moves, so
  // `downloads` counts only requests that are sent.
  fetch.msg = soup_message_new("GET", url.c_str());
  if (!fetch.msg) throw ImageError("Refused image address");
  ++st->stats.downloads;
  FetchAwaiter awaiter{st->session, &fetch};
  co_await awaiter;
  if (!fetch.error.empty()) throw ImageError(fetch.error, fetch.cancelled);
  co_return std::make_shared<const std::string>(std::move(fetch.body));
}

Task<Glib::RefPtr<Gdk::Pixbuf>> picture(std::shared_ptr<ImageLoader::State> st, std::string url, int w, int h,
                                        ImageFit fit, GCancellable* cancellable) {
  std::string name = imageCacheName(url);
  auto disk = st->disk;
  size_t maxPixels = st->options.maxPixels;
  std::optional<std::string> cached;
  // The lambda holds the cache itself and not the State. A read may still come back empty, since
  // surelyAbsent() returning false only means the entry may exist.
  if (!disk->surelyAbsent(name)) cached = co_await st->pool.run([disk, name] { return disk->read(name); });
  GdkPixbuf* raw = nullptr;
  if (cached) {
    ++st->stats.diskHits;
    auto bytes = std::make_shared<const std::string>(std::move(*cached));
    // A decode error becomes null here instead of an exception, which leads into the download
    // branch below.
    raw = co_await st->pool.run([bytes, w, h, fit, maxPixels, disk, name]() -> GdkPixbuf* {
      try {
        return decodeImageAtSize(*bytes, w, h, fit, maxPixels);
      } catch (const ImageError&) {
        disk->remove(name);  // damaged on disk: fetch it again
        return nullptr;
      }
    });
  }
  if (!raw) {
    // The disk steps do not watch the cancellable. Without this check, join() would set a download
    // going before noticing that its caller had left.
    if (g_cancellable_is_cancelled(cancellable)) throw ImageError("Cancelled", true);
    // `c` belongs to the download, not to this picture, so cancelling one size leaves the transfer
    // running while another size still waits for it.
    Bytes bytes = co_await st->downloads.join(url, cancellable, [st, url](GCancellable* c) { return download(st, url, c); });
    raw = co_await st->pool.run([bytes, w, h, fit, maxPixels] { return decodeImageAtSize(*bytes, w, h, fit, maxPixels); });
    // Only what decodes is kept on disk, written after the picture is on its way to the screen.
    disk->willStore(name, bytes);
    // The time is taken when the job is posted, so a write that waits in the queue keeps its place
    // in the order of use.
    st->pool.post([bytes, disk, name, usedAt = g_get_real_time()] { disk->store(name, *bytes, usedAt); });
  }
  ++st->stats.decodes;
  // With false, the wrapper takes over the reference returned by the decoder instead of adding
  // one.
  auto pixbuf = Glib::wrap(raw, false);
  st->memory.put(memoryKey(url, w, h, fit), pixbuf);
  co_return pixbuf;
}

}  // namespace

ImageLoader::ImageLoader(ImageLoaderOptions options) : _state(std::make_shared<State>(std::move(options))) {}

// Cancels without waiting. The State is freed when the last coroutine holding it ends.
ImageLoader::~ImageLoader() {
  _state->pictures.cancelAll();
  _state->downloads.cancelAll();
}

namespace {
ImageLoaderOptions& sharedOptions() {
  static ImageLoaderOptions options;
  return options;
}
}  // namespace

// Has an effect only before the first call of shared(), which copies the options into its loader
// once.
void ImageLoader::configureShared(ImageLoaderOptions options) { sharedOptions() = std::move(options); }

ImageLoader& ImageLoader::shared() {
  static ImageLoader* loader = new ImageLoader(sharedOptions());  // lives for the process
  return *loader;
}

std::string ImageLoader::proxied(const std::string& url) const { return imageProxyUrl(_state->options.proxyPrefix, url); }

Glib::RefPtr<Gdk::Pixbuf> ImageLoader::cached(const std::string& url, int width, int height, ImageFit fit) const {
  return _state->memory.get(memoryKey(url, width, height, fit));
}

const ImageLoaderOptions& ImageLoader::options() const { return _state->options; }
ImageLoaderStats ImageLoader::stats() const { return _state->stats; }
// A picture waiting for its download counts twice, once in each flight. Disk writes are not
// counted.
size_t ImageLoader::inFlight() const { return _state->pictures.running() + _state->downloads.running(); }
size_t ImageLoader::memoryBytes() const { return _state->memory.bytes(); }
void ImageLoader::clearMemory() { _state->memory.clear(); }

Task<Glib::RefPtr<Gdk::Pixbuf>> ImageLoader::load(std::string url, int width, int height, CancelScope::Token token,
                                                 ImageFit fit) {
  // The coroutine keeps its own reference, so nothing after a suspension depends on `this`.
  auto st = _state;
  if (!isWebUrl(url)) throw ImageError("Refused image address: only http and https are fetched");
  // One side may be 0, but with both at 0 the decoder would use a scale of 1 and produce the full
  // source size.
  if (width < 0 || height < 0 || (width == 0 && height == 0)) throw ImageError("No size to decode the image at");
  std::string key = memoryKey(url, width, height, fit);
  // Looked up before the token is checked, so a picture in memory is returned even to a cancelled
  // caller.
  if (auto hit = st->memory.get(key)) {
    ++st->stats.memoryHits;
    co_return hit;
  }
  if (token.cancelled()) throw ImageError("Cancelled", true);
  co_return co_await st->pictures.join(key, token.cancellable(), [st, url, width, height, fit](GCancellable* c) {
    return picture(st, url, width, height, fit, c);
  });
}

}  // namespace korvel
