#pragma once
// The PDF viewer's state: opens the source (a local file, or a URL downloaded with progress),
// asks for a password as often as the document needs one, then publishes the document and its
// outline. The text searcher is made on first use and lives as long as the viewer.
#include <sigc++/sigc++.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/features/doc_viewer/doc_source.h"
#include "app/features/doc_viewer/pdf/pdf_text_searcher.h"
#include "platform/core/alive.h"
#include "platform/core/cancel_scope.h"
#include "platform/http/http_client.h"
#include "platform/pdf/pdf_handle.h"

namespace korvel {

class PdfViewerState {
 public:
  // Asked for a password; `again` after a wrong one. Nothing: the user gave up.
  using PasswordPrompt = std::function<Task<std::optional<std::string>>(bool again)>;
  enum class Phase { Opening, Downloading, Ready, Failed };

  explicit PdfViewerState(std::shared_ptr<DocSource> source, HttpClient* http = nullptr);
  ~PdfViewerState();
  PdfViewerState(const PdfViewerState&) = delete;
  PdfViewerState& operator=(const PdfViewerState&) = delete;

  void setPasswordPrompt(PasswordPrompt prompt) { _prompt = std::move(prompt); }
  void start();

  const std::shared_ptr<DocSource>& source() const { return _source; }
  Phase phase() const { return _phase; }
  // Bytes received / total while downloading; nothing while the total is unknown.
  std::optional<double> progress() const { return _progress; }
  const std::string& error() const { return _error; }
  const std::shared_ptr<PdfHandle>& document() const { return _document; }
  const std::optional<std::vector<PdfOutlineNode>>& outline() const { return _outline; }
  int pageCount() const { return _document ? _document->pageCount() : 0; }

  bool outlineOpen() const { return _outlineOpen; }
  void toggleOutline();

  PdfTextSearcher& searcher();
  bool hasSearcher() const { return _searcher != nullptr; }

  sigc::signal<void()>& signalChanged() { return _changed; }

 private:
  Task<void> open();

  std::shared_ptr<DocSource> _source;
  HttpClient* _http;
  PasswordPrompt _prompt;
  bool _started = false;
  Phase _phase = Phase::Opening;
  std::optional<double> _progress;
  std::string _error;
  std::shared_ptr<PdfHandle> _document;
  std::optional<std::vector<PdfOutlineNode>> _outline;
  bool _outlineOpen = false;
  std::unique_ptr<PdfTextSearcher> _searcher;
  sigc::signal<void()> _changed;
  Alive _alive;
  CancelScope _scope;
};

}  // namespace korvel
