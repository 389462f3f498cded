/*
 * Opens a PDF in one coroutine that moves through the phases and signals after each change. URL
 * sources are downloaded into memory first, file sources are opened by path, and other sources
 * fail. Each wait may outlast the viewer, so the watch is checked before any member is used again.
 */
#include "app/features/doc_viewer/pdf/pdf_viewer_state.h"

#include "platform/core/log.h"

namespace korvel {

PdfViewerState::PdfViewerState(std::shared_ptr<DocSource> source, HttpClient* http)
    : _source(std::move(source)), _http(http ? http : &HttpClient::shared()) {}

// Ends the watches before cancelling, so that open() finds the state gone if it resumes.
PdfViewerState::~PdfViewerState() {
  _alive.kill();
  _scope.cancel();
  _searcher.reset();
}

void PdfViewerState::start() {
  if (_started) return;
  _started = true;
  spawn(open());
}

void PdfViewerState::toggleOutline() {
  _outlineOpen = !_outlineOpen;
  _changed.emit();
}

// Call only once the document is open: the searcher keeps the handle it is given here and does not
// pick up a later one.
PdfTextSearcher& PdfViewerState::searcher() {
  if (!_searcher) _searcher = std::make_unique<PdfTextSearcher>(_document);
  return *_searcher;
}

Task<void> PdfViewerState::open() {
  auto watch = _alive.watch();
  auto token = _scope.token();
  std::shared_ptr<const std::string> data;
  std::string path;
  try {
    if (auto* file = dynamic_cast<FileSource*>(_source.get())) {
      path = file->path;
    } else if (auto* url = dynamic_cast<URLSource*>(_source.get())) {
      _phase = Phase::Downloading;
      _changed.emit();
      data = co_await downloadPdf(
          *_http, url->url,
          [this, watch](int64_t received, int64_t total) {
            if (!watch) return;
            // 50 of 200 bytes gives 0.25; the cap holds the value at 1 if more arrives than
            // announced.
            _progress = total > 0 ? std::optional<double>(std::min(1.0, double(received) / double(total))) : std::nullopt;
            _changed.emit();
          },
          token);
      if (!watch) co_return;
      _phase = Phase::Opening;
      _progress.reset();
      _changed.emit();
    } else {
      throw PdfError("This source cannot be opened as a document");
    }
    std::string password;
    bool asked = false;
    // The first try uses an empty password. Each refusal prompts again, with asked false the first
    // time and true afterwards; no prompt or no answer ends in Failed.
    for (;;) {
      bool locked = false;
      try {
        _document = data ? co_await PdfHandle::openData(data, password, token)
                         : co_await PdfHandle::openFile(path, password, token);
      } catch (const PdfPasswordError&) {
        // A flag carries the refusal out, since co_await is not allowed inside a catch handler.
        locked = true;
      }
      if (!watch) co_return;
      if (!locked) break;
      if (!_prompt) throw PdfPasswordError();
      auto answer = co_await _prompt(asked);
      if (!watch) co_return;
      if (!answer) throw PdfPasswordError();
      password = *answer;
      asked = true;
    }
    if (!watch) co_return;
    // Ready is published before the outline loads, so the pages need not wait for it.
    _phase = Phase::Ready;
    _changed.emit();
    auto outline = co_await _document->outline(token);
    if (!watch) co_return;
    _outline = std::move(outline);
    _changed.emit();
  } catch (const OperationCancelled&) {
  } catch (const HttpError& e) {
    // A cancelled download is not reported as a failure.
    if (watch && !e.cancelled()) {
      _phase = Phase::Failed;
      _error = e.what();
      _changed.emit();
    }
  } catch (const std::exception& e) {
    if (watch) {
      _phase = Phase::Failed;
      _error = e.what();
      _changed.emit();
    }
  }
}

}  // namespace korvel
