/*
 * Opens a PDF on a worker, notes its page sizes, then hands the document to a job queue through
 * which all later work on it goes. The request methods only wrap a call on the document in a job
 * with a priority and a cancel token, and return the queue's task. The download helper is
 * separate: it collects a file in memory, in the form openData takes.
 */
#include "platform/pdf/pdf_handle.h"

#include <gio/gio.h>

namespace korvel {

// The sizes are read before the document is moved into the queue. From then on only jobs may touch
// it, so layout can use the stored sizes without waiting for one.
PdfHandle::PdfHandle(std::shared_ptr<PdfDocument> document) {
  for (int i = 0; i < document->pageCount(); ++i) _sizes.push_back(document->pageSize(i));
  _queue = std::make_unique<PdfJobQueue>(std::move(document));
}

Task<std::shared_ptr<PdfHandle>> PdfHandle::openFile(std::string path, std::string password, CancelScope::Token token) {
  auto doc = co_await runOnWorker(
      [path, password] { return std::shared_ptr<PdfDocument>(openPopplerFile(path, password)); }, token);
  co_return std::make_shared<PdfHandle>(std::move(doc));
}

Task<std::shared_ptr<PdfHandle>> PdfHandle::openData(std::shared_ptr<const std::string> data, std::string password,
                                                     CancelScope::Token token) {
  auto doc = co_await runOnWorker(
      [data, password] { return std::shared_ptr<PdfDocument>(openPopplerData(data, password)); }, token);
  co_return std::make_shared<PdfHandle>(std::move(doc));
}

Task<PdfImage> PdfHandle::render(int page, double scale, int x, int y, int w, int h, int priority,
                                 CancelScope::Token token) {
  // Arguments are captured by value because the job may run after this call has returned.
  return _queue->run(priority, token, [=](PdfDocument& d) { return d.render(page, scale, x, y, w, h); });
}

Task<PdfPageText> PdfHandle::pageText(int page, int priority, CancelScope::Token token) {
  return _queue->run(priority, token, [page](PdfDocument& d) { return d.pageText(page); });
}

Task<std::vector<PdfOutlineNode>> PdfHandle::outline(CancelScope::Token token) {
  return _queue->run(pdf_priority::text, token, [](PdfDocument& d) { return d.outline(); });
}

Task<std::vector<PdfLink>> PdfHandle::links(int page, CancelScope::Token token) {
  // Links run at the priority of visible pages, while the outline above runs at that of text.
  return _queue->run(pdf_priority::visible, token, [page](PdfDocument& d) { return d.links(page); });
}

Task<std::shared_ptr<const std::string>> downloadPdf(HttpClient& http, std::string url,
                                                      std::function<void(int64_t, int64_t)> progress,
                                                      CancelScope::Token token) {
  GOutputStream* sink = g_memory_output_stream_new_resizable();
  DownloadTarget target;
  // Hands out an extra reference, so the stream outlives the download's use of it and the bytes
  // can be read afterwards.
  target.open = [sink](const DownloadStart&) { return G_OUTPUT_STREAM(g_object_ref(sink)); };
  target.progress = std::move(progress);
  HttpRequest request;
  request.url = std::move(url);
  request.cancel = token;
  DownloadResult result;
  try {
    result = co_await http.download(std::move(request), std::move(target));
  } catch (...) {
    // Drops this function's own reference before the error goes on to the caller; without it the
    // buffer would leak.
    g_object_unref(sink);
    throw;
  }
  g_output_stream_close(sink, nullptr, nullptr);
  auto* mem = G_MEMORY_OUTPUT_STREAM(sink);
  // The buffer belongs to the stream, so it is copied before the last reference here is released.
  auto data = std::make_shared<std::string>(static_cast<const char*>(g_memory_output_stream_get_data(mem)),
                                            g_memory_output_stream_get_data_size(mem));
  g_object_unref(sink);
  if (!result.complete) {
    // A 404 gives "Download failed: 404 Not Found" when the server sends that reason; a transfer
    // cut short under status 200 gives only "Download failed".
    throw PdfError(result.status >= 400 ? "Download failed: " + std::to_string(result.status) + " " + result.reason
                                        : std::string("Download failed"));
  }
  co_return data;
}

}  // namespace korvel
