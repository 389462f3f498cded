/*
 * Opens a PDF on a worker thread, then answers the main loop from cached page sizes and sends
 * everything else to the document's job queue. Opening ends by building the handle, which gives
 * the document to the queue; after that, pages are read inside queued jobs. A size read marks its
 * pages as asked for, runs as one job, stores the results in the handle and emits the signal; the
 * background read repeats this batch by batch. The download at the end stands apart and collects a
 * response into shared bytes of the kind openData takes.
 */
#include "platform/pdf/pdf_handle.h"

#include <gio/gio.h>

#include <algorithm>

namespace korvel {

namespace {

constexpr int kSizeBatch = 256;

// The negated comparisons make a NaN width or height count as empty too.
bool empty(const PdfSize& s) { return !(s.width > 0) || !(s.height > 0); }

struct Opened {
  std::shared_ptr<PdfDocument> document;
  PdfSize first;
  int firstIndex = -1;
};

// On the worker: the first page's size, or, when that page is empty, the first page that is not
// (a document of empty pages only is read through once, to say it has nothing to show).
Opened withFirstSize(std::shared_ptr<PdfDocument> doc) {
  Opened out{std::move(doc), {}};
  int n = out.document->pageCount();
  for (int i = 0; i < n; ++i) {
    // Overwritten on each pass, so when no page has an area this ends as an empty size with
    // firstIndex still -1.
    out.first = out.document->pageSize(i);
    if (!empty(out.first)) {
      out.firstIndex = i;
      break;
    }
  }
  return out;
}

}  // namespace

// The page count is read before the document moves into the queue, and _asked can take its length
// from _sizes because _sizes is declared first.
PdfHandle::PdfHandle(std::shared_ptr<PdfDocument> document, PdfSize first, int firstIndex)
    : _sizes(std::max(0, document->pageCount())), _asked(_sizes.size(), false), _estimate(first) {
  if (firstIndex >= 0 && firstIndex < pageCount()) {
    _sizes[firstIndex] = first;
    _asked[firstIndex] = true;
    _known = 1;
  }
  _queue = std::make_unique<PdfJobQueue>(std::move(document));
}

PdfHandle::~PdfHandle() {
  // Watches go dead before the cancel, so a fetchSizes resumed by it finds the handle gone and
  // leaves its members alone.
  _alive.kill();
  _scope.cancel();
}

Task<std::shared_ptr<PdfHandle>> PdfHandle::openFile(std::string path, std::string password, CancelScope::Token token) {
  auto opened = co_await runOnWorker(
      [path, password] { return withFirstSize(std::shared_ptr<PdfDocument>(openPopplerFile(path, password))); }, token);
  co_return std::make_shared<PdfHandle>(std::move(opened.document), opened.first, opened.firstIndex);
}

Task<std::shared_ptr<PdfHandle>> PdfHandle::openData(std::shared_ptr<const std::string> data, std::string password,
                                                     CancelScope::Token token) {
  auto opened = co_await runOnWorker(
      [data, password] { return withFirstSize(std::shared_ptr<PdfDocument>(openPopplerData(data, password))); }, token);
  co_return std::make_shared<PdfHandle>(std::move(opened.document), opened.first, opened.firstIndex);
}

// Pages already asked for are trimmed from the two ends only. With 3, 4 and 6 asked for, a request
// for 3..8 becomes 5..8, and page 6 is read again.
void PdfHandle::readSizes(int first, int last, int priority) {
  first = std::max(first, 0);
  last = std::min(last, pageCount() - 1);
  while (first <= last && _asked[first]) ++first;
  while (last >= first && _asked[last]) --last;
  if (first > last) return;
  // Marked before the job runs, so the same request made while it waits queues nothing.
  for (int i = first; i <= last; ++i) _asked[i] = true;
  spawn(fetchSizes(first, last, priority, false));
}

void PdfHandle::readAllSizes() {
  int first = 0;
  while (first < pageCount() && _asked[first]) ++first;
  if (first >= pageCount()) return;
  // A batch stops at kSizeBatch pages or before a page already asked for. With 600 pages and only
  // page 0 read, the batches are 1..256, 257..512 and 513..599.
  int last = first;
  while (last + 1 < pageCount() && last + 1 < first + kSizeBatch && !_asked[last + 1]) ++last;
  for (int i = first; i <= last; ++i) _asked[i] = true;
  spawn(fetchSizes(first, last, pdf_priority::ahead, true));
}

Task<void> PdfHandle::fetchSizes(int first, int last, int priority, bool thenNext) {
  auto watch = _alive.watch();
  std::vector<PdfSize> sizes;
  try {
    sizes = co_await _queue->run(priority, _scope.token(), [first, last](PdfDocument& d) {
      std::vector<PdfSize> out;
      for (int i = first; i <= last; ++i) out.push_back(d.pageSize(i));
      return out;
    });
  } catch (const std::exception&) {
    co_return;
  }
  // The handle may have been destroyed during the wait, so this check comes before any member is
  // used.
  if (!watch) co_return;
  for (int i = first; i <= last; ++i) {
    // A page read twice is counted once.
    if (!_sizes[i]) ++_known;
    _sizes[i] = sizes[i - first];
  }
  _sizesRead.emit();
  // The next batch is queued only after this one is stored, which lets more urgent jobs run in
  // between.
  if (thenNext) readAllSizes();
}

Task<PdfImage> PdfHandle::render(int page, double scale, int x, int y, int w, int h, int priority,
                                 CancelScope::Token token) {
  return _queue->run(priority, token, [=](PdfDocument& d) { return d.render(page, scale, x, y, w, h); });
}

Task<PdfPageText> PdfHandle::pageText(int page, int priority, CancelScope::Token token) {
  return _queue->run(priority, token, [page](PdfDocument& d) { return d.pageText(page); });
}

Task<std::vector<PdfOutlineNode>> PdfHandle::outline(CancelScope::Token token) {
  return _queue->run(pdf_priority::text, token, [](PdfDocument& d) { return d.outline(); });
}

Task<std::vector<PdfLink>> PdfHandle::links(int page, CancelScope::Token token) {
  return _queue->run(pdf_priority::visible, token, [page](PdfDocument& d) { return d.links(page); });
}

Task<std::shared_ptr<const std::string>> downloadPdf(HttpClient& http, std::string url,
                                                      std::function<void(int64_t, int64_t)> progress,
                                                      CancelScope::Token token) {
  GOutputStream* sink = g_memory_output_stream_new_resizable();
  DownloadTarget target;
  // Hands out an extra reference; the function's own keeps the buffer alive until it has been
  // copied below.
  target.open = [sink](const DownloadStart&) { return G_OUTPUT_STREAM(g_object_ref(sink)); };
  target.progress = std::move(progress);
  HttpRequest request;
  request.url = std::move(url);
  request.cancel = token;
  DownloadResult result;
  try {
    result = co_await http.download(std::move(request), std::move(target));
  } catch (...) {
    g_object_unref(sink);
    throw;
  }
  g_output_stream_close(sink, nullptr, nullptr);
  auto* mem = G_MEMORY_OUTPUT_STREAM(sink);
  auto data = std::make_shared<std::string>(static_cast<const char*>(g_memory_output_stream_get_data(mem)),
                                            g_memory_output_stream_get_data_size(mem));
  g_object_unref(sink);
  // Checked after the stream is released, so throwing leaks nothing. A 404 with reason "Not Found"
  // gives "Download failed: 404 Not Found"; a transfer cut short under a status below 400 gives
  // the plain text.
  if (!result.complete) {
    throw PdfError(result.status >= 400 ? "Download failed: " + std::to_string(result.status) + " " + result.reason
                                        : std::string("Download failed"));
  }
  co_return data;
}

}  // namespace korvel
