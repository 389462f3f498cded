/*
 * Chooses and builds the viewer widget for a document kind, paired with a short name for it. Kinds
 * without a viewer end in the unsupported-file screen.
 */
#include "app/features/doc_viewer/ui/viewer_for_kind.h"

#include "app/features/doc_viewer/pdf/ui/pdf_viewer_container.h"
#include "app/features/doc_viewer/ui/photo_viewer.h"
#include "app/features/doc_viewer/video/ui/video_viewer.h"
#include "app/features/doc_viewer/ui/unsupported_file_view.h"

namespace korvel {
namespace {

std::unique_ptr<Gtk::Widget> videoViewer(const std::shared_ptr<DocSource>& source, const DocViewerExtras& extras) {
  return std::make_unique<VideoViewer>(source, extras.meta, extras.service, extras.season, extras.library,
                                       VideoViewerServices::fromApp());
}

std::unique_ptr<Gtk::Widget> pdfViewer(const std::shared_ptr<DocSource>& source) {
  return std::make_unique<PDFViewerContainer>(source);
}

}  // namespace

KindViewer viewerForKind(DocType kind, const std::shared_ptr<DocSource>& source, const DocViewerExtras& extras) {
  switch (kind) {
    case DocType::pdf: return {pdfViewer(source), "pdf"};
    case DocType::video: return {videoViewer(source, extras), "video"};
    // PhotoViewer throws std::invalid_argument for a source that is neither file nor URL, and that
    // passes on to the caller.
    case DocType::photo: return {std::make_unique<PhotoViewer>(source), "photo"};
    case DocType::audio:
    case DocType::unknown: break;
  }
  // Reached by audio, unknown and any value without a case above. This screen keeps its own bar,
  // since no viewer surrounds it.
  return {std::make_unique<UnsupportedFileView>(source->title), "unsupported"};
}

}  // namespace korvel
