#pragma once
// The one table from a document's kind to the widget that shows it.
#include <gtkmm.h>

#include <memory>
#include <string>

#include "app/features/doc_viewer/doc_viewer_state.h"

namespace korvel {

struct KindViewer {
  std::unique_ptr<Gtk::Widget> widget;
  std::string name;  // "video", "pdf", "photo" or "unsupported"
};

KindViewer viewerForKind(DocType kind, const std::shared_ptr<DocSource>& source, const DocViewerExtras& extras);

}  // namespace korvel
