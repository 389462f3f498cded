#pragma once
// An open document as the main loop sees it: page count and sizes at hand, everything else as
// awaited jobs on the document's own worker.
#include <memory>
#include <string>
#include <vector>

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
  explicit PdfHandle(std::shared_ptr<PdfDocument> document);

  int pageCount() const { return static_cast<int>(_sizes.size()); }
  PdfSize pageSize(int page) const { return _sizes.at(page); }

  Task<PdfImage> render(int page, double scale, int x, int y, int w, int h, int priority, CancelScope::Token token = {});
  Task<PdfPageText> pageText(int page, int priority = pdf_priority::text, CancelScope::Token token = {});
  Task<std::vector<PdfOutlineNode>> outline(CancelScope::Token token = {});
  Task<std::vector<PdfLink>> links(int page, CancelScope::Token token = {});

  PdfJobQueue& queue() { return *_queue; }

 private:
  std::vector<PdfSize> _sizes;
  std::unique_ptr<PdfJobQueue> _queue;
};

// Downloads a document into memory, streaming, with progress (received, total or -1).
Task<std::shared_ptr<const std::string>> downloadPdf(HttpClient& http, std::string url,
                                                      std::function<void(int64_t, int64_t)> progress,
                                                      CancelScope::Token token = {});

}  // namespace korvel
