/*
 * Opens PDFs with poppler's GLib interface and hands back sizes, pixels, text, outline and links
 * as plain values that hold no poppler objects. The open functions either pass the new document to
 * a PopplerPdf, which owns it from then on, or turn the error into an exception through fail.
 * Reading methods fetch their page, copy what they need and release it; a page that cannot be
 * fetched gives an empty or white result. Sizes are cached without a lock, even from const
 * methods, so calls on one document must not overlap.
 */
#include <cairo.h>
#include <poppler.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/pdf/pdf_document.h"

namespace korvel {
namespace {

// Drops its one reference on each way out of a scope, including early returns and exceptions. Null
// is allowed, as a page lookup may fail; copying is not, since two owners would release the same
// reference twice.
template <typename T>
struct GObjectPtr {
  T* p = nullptr;
  explicit GObjectPtr(T* p) : p(p) {}
  ~GObjectPtr() {
    if (p) g_object_unref(p);
  }
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
};

// The caller keeps ownership of dest. A null or an unknown name gives a default PdfDest.
PdfDest destFrom(PopplerDocument* doc, PopplerDest* dest) {
  PdfDest out;
  if (!dest) return out;
  PopplerDest* resolved = nullptr;
  if (dest->type == POPPLER_DEST_NAMED) {
    resolved = poppler_document_find_dest(doc, dest->named_dest);
    if (!resolved) return out;
    // From here dest points to the looked-up copy, which is freed at the end through resolved,
    // after its last use.
    dest = resolved;
  }
  // Poppler counts pages from 1, so its 0 becomes -1 and the page lookup below is skipped.
  out.page = dest->page_num - 1;
  if (out.page >= 0 && dest->change_top) {
    if (PopplerPage* page = poppler_document_get_page(doc, out.page)) {
      double w = 0, h = 0;
      poppler_page_get_size(page, &w, &h);
      // PDF measures up from the bottom of the page. On a page 792 points high a top of 700
      // becomes 92 below the upper edge; a target above the page is held at 0.
      out.top = std::max(0.0, h - dest->top);
      g_object_unref(page);
    }
  }
  if (resolved) poppler_dest_free(resolved);
  return out;
}

void readOutline(PopplerDocument* doc, PopplerIndexIter* iter, std::vector<PdfOutlineNode>& out, int depth) {
  if (depth > 64) return;  // a hostile file may nest without end
  // A new iterator already stands on its first entry, so that entry is read before the first step
  // forward.
  do {
    PopplerAction* action = poppler_index_iter_get_action(iter);
    PdfOutlineNode node;
    if (action) {
      if (action->any.title) node.title = action->any.title;
      // The destination is copied out before the action that owns it is freed. Entries with
      // another kind of action keep their title and a default destination.
      if (action->type == POPPLER_ACTION_GOTO_DEST) node.dest = destFrom(doc, action->goto_dest.dest);
      poppler_action_free(action);
    }
    if (PopplerIndexIter* child = poppler_index_iter_get_child(iter)) {
      readOutline(doc, child, node.children, depth + 1);
      poppler_index_iter_free(child);
    }
    // Added even without an action, or its children would be lost with it.
    out.push_back(std::move(node));
  } while (poppler_index_iter_next(iter));
}

// Takes over the caller's reference to doc. The size slots are allocated at open and give the page
// count, though each stays unset until its page is asked for.
class PopplerPdf final : public PdfDocument {
 public:
  // Only the count is read at open: a page's size costs a walk of the page tree, read when asked.
  PopplerPdf(PopplerDocument* doc, std::shared_ptr<const std::string> data)
      : _doc(doc), _data(std::move(data)), _sizes(std::max(0, poppler_document_get_n_pages(doc))) {}
  ~PopplerPdf() override { g_object_unref(_doc); }

  int pageCount() const override { return static_cast<int>(_sizes.size()); }
  PdfSize pageSize(int index) const override {
    // An index out of range throws std::out_of_range here, unlike in the methods that only look up
    // the page.
    auto& slot = _sizes.at(index);
    if (!slot) {
      PdfSize size;
      if (PopplerPage* page = poppler_document_get_page(_doc, index)) {
        poppler_page_get_size(page, &size.width, &size.height);
        g_object_unref(page);
      }
      // A page that could not be loaded is stored as the default size, so it is not tried again.
      slot = size;
    }
    return *slot;
  }

  PdfImage render(int index, double scale, int x, int y, int width, int height) override {
    PdfImage image;
    image.width = width;
    image.height = height;
    // Cairo decides the length of a row; at 4 bytes a pixel a tile 512 wide takes 2048.
    image.stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    image.pixels.assign(static_cast<size_t>(image.stride) * height, 0);
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(image.pixels.data(), CAIRO_FORMAT_ARGB32, width, height, image.stride);
    cairo_t* cr = cairo_create(surface);
    // Pages seldom paint their own background, so the paper is laid down first.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // The shift comes before the scaling so that x and y count in pixels. With x at 512 and a
    // scale of 2, a point at 300 lands at 300 * 2 - 512 = 88.
    cairo_translate(cr, -x, -y);
    cairo_scale(cr, scale, scale);
    if (PopplerPage* page = poppler_document_get_page(_doc, index)) {
      poppler_page_render(page, cr);
      g_object_unref(page);
    }
    cairo_destroy(cr);
    // Flushed so that all drawing is in image.pixels, and destroyed before the image is handed on,
    // because the surface points into that buffer.
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    return image;
  }

  PdfPageText pageText(int index) override {
    PdfPageText out;
    GObjectPtr<PopplerPage> page(poppler_document_get_page(_doc, index));
    if (!page.p) return out;
    if (char* text = poppler_page_get_text(page.p)) {
      out.text = text;
      g_free(text);
    }
    PopplerRectangle* rects = nullptr;
    guint n = 0;
    if (poppler_page_get_text_layout(page.p, &rects, &n)) {
      out.boxes.reserve(n);
      // There is one box per character, not per byte: "é" takes two bytes of text but one box. The
      // positions from findInText therefore index boxes directly.
      for (guint i = 0; i < n; ++i) out.boxes.push_back({rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2});
      g_free(rects);
    }
    return out;
  }

  std::string text(int index) override {
    std::string out;
    GObjectPtr<PopplerPage> page(poppler_document_get_page(_doc, index));
    if (!page.p) return out;
    if (char* t = poppler_page_get_text(page.p)) {
      out = t;
      g_free(t);
    }
    return out;
  }

  std::vector<PdfOutlineNode> outline() override {
    std::vector<PdfOutlineNode> out;
    // Null when the document has no outline, which gives an empty list.
    if (PopplerIndexIter* iter = poppler_index_iter_new(_doc)) {
      readOutline(_doc, iter, out, 0);
      poppler_index_iter_free(iter);
    }
    return out;
  }

  std::vector<PdfLink> links(int index) override {
    std::vector<PdfLink> out;
    GObjectPtr<PopplerPage> page(poppler_document_get_page(_doc, index));
    if (!page.p) return out;
    double h = pageSize(index).height;
    GList* list = poppler_page_get_link_mapping(page.p);
    for (GList* l = list; l; l = l->next) {
      auto* m = static_cast<PopplerLinkMapping*>(l->data);
      PdfLink link;
      // Link areas come with the origin at the bottom left.
      link.area = {m->area.x1, h - m->area.y2, m->area.x2, h - m->area.y1};
      PopplerAction* a = m->action;
      if (a && a->type == POPPLER_ACTION_URI && a->uri.uri) {
        link.kind = PdfLink::Kind::Uri;
        link.uri = a->uri.uri;
      } else if (a && a->type == POPPLER_ACTION_GOTO_DEST) {
        link.dest = destFrom(_doc, a->goto_dest.dest);
        // A destination that does not resolve leaves the link's kind at its default.
        if (link.dest.valid()) link.kind = PdfLink::Kind::Dest;
      }
      // Launch and remote-file actions stay Kind::Other: nothing ever runs them.
      out.push_back(std::move(link));
    }
    // Frees the actions along with the list, so their strings and destinations have to be copied
    // by now.
    poppler_page_free_link_mapping(list);
    return out;
  }

 private:
  PopplerDocument* _doc;
  std::shared_ptr<const std::string> _data;  // poppler reads from these bytes for the document's life
  mutable std::vector<std::optional<PdfSize>> _sizes;  // read on first use
};

// Needs a non-null error and frees it, which is why the message is copied first. Encryption gets
// its own exception type so the caller can ask for a password.
[[noreturn]] void fail(GError* error) {
  bool encrypted = error->domain == POPPLER_ERROR && error->code == POPPLER_ERROR_ENCRYPTED;
  std::string message = error->message ? error->message : "The document could not be opened";
  g_error_free(error);
  if (encrypted) throw PdfPasswordError();
  throw PdfError(message);
}

}  // namespace

std::unique_ptr<PdfDocument> openPopplerFile(const std::string& path, const std::string& password) {
  GError* error = nullptr;
  // Poppler opens files by URI, and GLib refuses to make one from a relative path.
  char* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (!uri) fail(error);
  // An empty password is passed as null, meaning none was given.
  PopplerDocument* doc = poppler_document_new_from_file(uri, password.empty() ? nullptr : password.c_str(), &error);
  g_free(uri);
  if (!doc) fail(error);
  return std::make_unique<PopplerPdf>(doc, nullptr);
}

std::unique_ptr<PdfDocument> openPopplerData(std::shared_ptr<const std::string> data, const std::string& password) {
  GError* error = nullptr;
  // Wraps the bytes without copying them. Releasing the wrapper does not free the string, so the
  // PopplerPdf has to hold data for as long as poppler may read it.
  GBytes* bytes = g_bytes_new_static(data->data(), data->size());
  PopplerDocument* doc =
      poppler_document_new_from_bytes(bytes, password.empty() ? nullptr : password.c_str(), &error);
  g_bytes_unref(bytes);
  if (!doc) fail(error);
  return std::make_unique<PopplerPdf>(doc, std::move(data));
}

// Returns half-open ranges in characters, not bytes, that do not overlap: "ana" in "Banana" gives
// only 1 to 4. An empty query or invalid UTF-8 on either side gives no matches.
std::vector<std::pair<int, int>> findInText(const std::string& text, const std::string& query) {
  std::vector<std::pair<int, int>> out;
  if (query.empty() || !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return out;
  // Case folding per character keeps the character positions of the original text.
  std::vector<gunichar> hay;
  // Validating with a length also rejects embedded null bytes, so stopping at the terminator
  // covers the whole text.
  for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) hay.push_back(g_unichar_tolower(g_utf8_get_char(p)));
  std::vector<gunichar> needle;
  if (!g_utf8_validate(query.data(), static_cast<gssize>(query.size()), nullptr)) return out;
  for (const char* p = query.c_str(); *p; p = g_utf8_next_char(p))
    needle.push_back(g_unichar_tolower(g_utf8_get_char(p)));
  if (needle.size() > hay.size()) return out;
  for (size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    if (std::memcmp(&hay[i], needle.data(), needle.size() * sizeof(gunichar)) == 0) {
      out.emplace_back(static_cast<int>(i), static_cast<int>(i + needle.size()));
      // The loop adds one more, so the search resumes right behind the match.
      i += needle.size() - 1;
    }
  }
  return out;
}

}  // namespace korvel
