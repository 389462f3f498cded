#pragma once
// An open document as the main loop sees it: the page count at hand, page sizes as they are read
// (until then estimated from the first page), everything else as awaited jobs on the document's
// own worker. Opening reads no page but the first, whatever the length of the document.
#include <sigc++/sigc++.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/alive.h"

#include "platform/http/http_client.h"
#include "platform/pdf/pdf_job_queue.h"

namespace korvel {

// Job priorities: lower runs first.
namespace pdf_priority {
constexpr int visible = 0;
constexpr int text = 10;
constexpr int search = 20;
constexpr int ahead = 30;
}  // namespace pdf_priority

class PdfHandle {
 public:
  // Opens on a worker thread. Throws PdfPasswordError or PdfError.
  static Task<std::shared_ptr<PdfHandle>> openFile(std::string path, std::string password, CancelScope::Token token = {});
  static Task<std::shared_ptr<PdfHandle>> openData(std::shared_ptr<const std::string> data, std::string password,
                                                   CancelScope::Token token = {});
  // `first` is the size every page not yet read is taken to have (the first page's, or the
  // first non-empty page's when the first is empty), read from page `firstIndex` (-1: none).
  PdfHandle(std::shared_ptr<PdfDocument> document, PdfSize first, int firstIndex);
  ~PdfHandle();

  int pageCount() const { return static_cast<int>(_sizes.size()); }
  // The page's size once read, else the estimate.
  PdfSize pageSize(int page) const { return _sizes.at(page).value_or(_estimate); }
  bool sizeKnown(int page) const { return _sizes.at(page).has_value(); }
  int sizesKnown() const { return _known; }
  // False for a document with no page, or whose pages are all of size 0.
  bool hasPagesToShow() const { return pageCount() > 0 && _estimate.width > 0 && _estimate.height > 0; }

  // Reads the sizes of pages first..last (0-based, inclusive) not yet read or asked for, at
  // `priority`; signalSizes fires once they are in.
  void readSizes(int first, int last, int priority);
  // Reads every remaining size in the background, a batch at a time behind visible work.
  void readAllSizes();
  sigc::signal<void()>& signalSizes() { return _sizesRead; }

  Task<PdfImage> render(int page, double scale, int x, int y, int w, int h, int priority, CancelScope::Token token = {});
  Task<PdfPageText> pageText(int page, int priority = pdf_priority::text, CancelScope::Token token = {});
  Task<std::vector<PdfOutlineNode>> outline(CancelScope::Token token = {});
  Task<std::vector<PdfLink>> links(int page, CancelScope::Token token = {});

  PdfJobQueue& queue() { return *_queue; }

 private:
  Task<void> fetchSizes(int first, int last, int priority, bool thenNext);

  std::vector<std::optional<PdfSize>> _sizes;
  std::vector<bool> _asked;
  PdfSize _estimate;
  int _known = 0;
  sigc::signal<void()> _sizesRead;
  std::unique_ptr<PdfJobQueue> _queue;
  CancelScope _scope;
  Alive _alive;
};

// Downloads a document into memory, streaming, with progress (received, total or -1).
Task<std::shared_ptr<const std::string>> downloadPdf(HttpClient& http, std::string url,
                                                      std::function<void(int64_t, int64_t)> progress,
                                                      CancelScope::Token token = {});

}  // namespace korvel
