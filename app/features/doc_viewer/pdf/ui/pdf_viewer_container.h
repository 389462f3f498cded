#pragma once
// The PDF viewer screen: app bar with the outline and search buttons, the outline panel, the page
// view, zoom buttons and "Magic"; the password prompt, the link confirmation and the assistant
// flow. Keys: Ctrl+F search, Ctrl+plus/minus zoom, Page Up/Down, Home/End.
#include <gtkmm.h>

#include <functional>
#include <memory>

#include "app/features/assistant/assistant_services.h"
#include "app/features/doc_viewer/pdf/pdf_viewer_state.h"
#include "app/features/doc_viewer/pdf/ui/outline_view.h"
#include "app/features/doc_viewer/ui/viewer_app_bar.h"
#include "platform/pdf/pdf_view.h"
#include "platform/widgets/progress_ring.h"

namespace korvel {

struct PdfViewerServices {
  HttpClient* http = nullptr;                          // null: the shared client
  std::function<void(const std::string&)> launchUrl;   // the desktop's URL launcher; may be empty
  AssistantServices assistant;
  // Built when an action runs, so a changed setting or key takes effect without a restart.
  std::function<Task<std::shared_ptr<AnswerSource>>()> answerSource;
  // Opens the "Assistant" settings screen over `from`; unset: the Magic sheet offers no button.
  std::function<void(Gtk::Widget& from)> openAssistantSetup;
  unsigned resizeDelayMs = 200;

  static PdfViewerServices fromApp();
};

class PDFViewerContainer : public Gtk::Box {
 public:
  PDFViewerContainer(std::shared_ptr<DocSource> source, PdfViewerServices services = PdfViewerServices::fromApp());
  ~PDFViewerContainer() override;

  PdfViewerState& state() { return *_state; }
  PdfView& view() { return _view; }
  OutlineView& outlineView() { return _outline; }
  Gtk::Widget& outlinePanel() { return _outlinePanel; }
  ProgressRing& progressRing() { return _ring; }
  // What the body shows: "progress", "error" or "document".
  std::string shown() const { return _body.get_visible_child_name(); }
  std::string errorText() const { return _error.get_text(); }

  void openSearch();
  // A link tapped on a page: jump, ask before leaving the program, or nothing.
  void handleLink(const PdfLink& link);
  Task<void> navigateToUrl(std::string url);
  Task<void> runMagic();

 private:
  void onStateChanged();
  void onSearchChanged();
  bool onKey(GdkEventKey* e);

  PdfViewerServices _services;
  std::unique_ptr<PdfViewerState> _state;
  ViewerAppBar _bar;
  Gtk::Button _outlineButton, _searchButton;
  Gtk::Box _row{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Revealer _outlinePanel;
  Gtk::Box _outlineBox{Gtk::ORIENTATION_HORIZONTAL};  // the panel is 300 wide; the list inside sizes itself
  OutlineView _outline;
  Gtk::Overlay _overlay;
  Gtk::Stack _body;
  Gtk::Box _progressBox{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box _track{Gtk::ORIENTATION_VERTICAL};
  ProgressRing _ring{48, 4};
  Gtk::Label _error;
  PdfView _view;
  Gtk::Box _fabs{Gtk::ORIENTATION_VERTICAL, 8};
  Gtk::Button _zoomIn, _zoomOut, _magic;
  bool _searchWired = false;
  int _revealedMatch = -1;
  sigc::connection _stateConn, _searchConn;
  Alive _alive;
  CancelScope _scope;
};

}  // namespace korvel
