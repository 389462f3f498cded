#pragma once
// A PDF document behind one small interface, so another renderer can be put in its place. An
// implementation is not thread-safe: each open document is used by one worker thread only
// (PdfJobQueue), never by the main loop directly.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvel {

// A rectangle in page points, origin at the page's top left.
struct PdfRect {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool contains(double x, double y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
};

struct PdfSize {
  double width = 0, height = 0;  // points
};

// Where an in-document link or outline entry leads: a page (0-based) and a point on it, when known.
struct PdfDest {
  int page = -1;
  std::optional<double> top;  // points from the page's top
  bool valid() const { return page >= 0; }
};

struct PdfLink {
  enum class Kind { Dest, Uri, Other };
  PdfRect area;
  Kind kind = Kind::Other;
  std::string uri;  // Kind::Uri
  PdfDest dest;     // Kind::Dest
};

struct PdfOutlineNode {
  std::string title;
  PdfDest dest;
  std::vector<PdfOutlineNode> children;
};

// A page's text and one box per character (in characters, not bytes).
struct PdfPageText {
  std::string text;  // UTF-8
  std::vector<PdfRect> boxes;
};

// Premultiplied ARGB32 pixels in native byte order (cairo's format).
struct PdfImage {
  int width = 0, height = 0, stride = 0;
  std::vector<uint8_t> pixels;
  size_t bytes() const { return pixels.size(); }
};

class PdfError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The document is encrypted and no password, or a wrong one, was given.
class PdfPasswordError : public PdfError {
 public:
  PdfPasswordError() : PdfError("The document needs a password") {}
};

class PdfDocument {
 public:
  virtual ~PdfDocument() = default;
  virtual int pageCount() const = 0;
  virtual PdfSize pageSize(int page) const = 0;
  // The region `area` (device pixels) of the page drawn at `scale` pixels per point.
  virtual PdfImage render(int page, double scale, int x, int y, int width, int height) = 0;
  virtual PdfPageText pageText(int page) = 0;
  virtual std::string text(int page) = 0;  // without the boxes, for search
  virtual std::vector<PdfOutlineNode> outline() = 0;
  virtual std::vector<PdfLink> links(int page) = 0;
};

// Opens with the poppler backend. Throws PdfPasswordError or PdfError.
std::unique_ptr<PdfDocument> openPopplerFile(const std::string& path, const std::string& password);
std::unique_ptr<PdfDocument> openPopplerData(std::shared_ptr<const std::string> data, const std::string& password);

// Character positions of every case-insensitive occurrence of `query` in `text` (both UTF-8).
std::vector<std::pair<int, int>> findInText(const std::string& text, const std::string& query);

}  // namespace korvel
