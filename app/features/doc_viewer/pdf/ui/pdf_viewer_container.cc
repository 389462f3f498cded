/*
 * Builds the PDF viewer screen and steers it from two signals: the viewer state's, which picks
 * progress, error or pages, and the searcher's, which turns matches into page highlights. Input
 * goes the other way, from buttons, keys and links into the state, the view, a sheet or a
 * coroutine. The coroutines can resume after the screen is gone, so each takes a watch before its
 * first wait and tests it before touching members again. The services struct supplies what reaches
 * outside the viewer and may be partly empty.
 */
#include "app/features/doc_viewer/pdf/ui/pdf_viewer_container.h"

#include <gdk/gdkkeysyms.h>

#include "app/engine/app_engine.h"
#include "app/features/assistant/document_text.h"
#include "app/features/assistant/ui/magic_bottom_sheet.h"
#include "app/features/assistant/ui/magic_show_markdown.h"
#include "app/features/doc_viewer/pdf/link_policy.h"
#include "app/features/doc_viewer/pdf/ui/navigate_url_dialog.h"
#include "app/features/doc_viewer/pdf/ui/password_dialog.h"
#include "app/features/doc_viewer/pdf/ui/pdf_style.h"
#include "app/features/doc_viewer/pdf/ui/text_search_view.h"
#include "app/features/item/url_launcher.h"
#include "app/features/settings/ui/assistant_settings_page.h"
#include "app/korvel_app.h"
#include "app/start_up.h"
#include "platform/plugins/url_launcher_plugin.h"
#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/focus_order.h"
#include "platform/widgets/icon_button.h"

namespace korvel {
namespace {
// The search panel as a sheet; the searcher stays with the viewer.
class SearchSheet : public Page {
 public:
  explicit SearchSheet(PdfTextSearcher& searcher) : _view(searcher) {
    set_name("SearchSheet");
    pack_start(_view, true, true);
    show_all();
    // Ctrl+F again, from a result or a button, goes back to the field.
    signal_key_press_event().connect(
        [this](GdkEventKey* e) {
          bool ctrl = e->state & GDK_CONTROL_MASK;
          // Shift or Caps Lock turns the key value into the capital, so both letters are accepted.
          if (!ctrl || (e->keyval != GDK_KEY_f && e->keyval != GDK_KEY_F)) return false;
          _view.field().grab_focus();
          return true;
        },
        false);
  }
  TextSearchView& view() { return _view; }

 private:
  TextSearchView _view;
};
}  // namespace

// Fills in only what the running process offers: without an app there is no launcher, and without
// an engine the assistant services keep their defaults.
PdfViewerServices PdfViewerServices::fromApp() {
  PdfViewerServices s;
  if (KorvelApp* app = runningApp()) {
    auto launcher = std::make_shared<ChannelUrlLauncher>(app->host().channel(plugins::kUrlLauncherChannel));
    // The lambda shares ownership of the launcher, so it lives as long as any copy of this
    // function, including the one given to the assistant below.
    s.launchUrl = [launcher](const std::string& url) { spawn(launcher->launch(url)); };
  }
  if (AppEngine::initialized()) s.assistant = AssistantServices::over(AppEngine::instance().pb, nullptr);
  s.assistant.openUrl = s.launchUrl;
  s.answerSource = [] { return AssistantServices::answerSourceFromSettings(); };
  s.openAssistantSetup = [](Gtk::Widget& from) {
    AppEngine& engine = AppEngine::instance();
    dialogNavigatorFor(from, true)
        .push(std::make_unique<AssistantSettingsPage>(
            AssistantSettingsState::withConfigDefaults(engine.pb, engine.preferences().secrets())));
  };
  return s;
}

// The services are declared before the state, so they are already moved in when their HTTP client
// is read here. The state gets a copy of the source pointer, which leaves it valid for the title.
PDFViewerContainer::PDFViewerContainer(std::shared_ptr<DocSource> source, PdfViewerServices services)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      _services(std::move(services)),
      _state(std::make_unique<PdfViewerState>(source, _services.http)),
      _bar(source->title),
      _outline([this](const PdfDest& dest) { _view.goToDest(dest); }),
      _view(PdfView::kDefaultCacheBytes, _services.resizeDelayMs) {
  ensurePdfStyle();
  set_name("PDFViewerContainer");
  makeIconButton(_outlineButton, "view-list-symbolic", "Outline", false);
  makeIconButton(_searchButton, "system-search-symbolic", "Search", false);
  _outlineButton.set_relief(Gtk::RELIEF_NONE);
  _searchButton.set_relief(Gtk::RELIEF_NONE);
  _outlineButton.signal_clicked().connect([this] { _state->toggleOutline(); });
  _searchButton.signal_clicked().connect([this] { openSearch(); });
  _bar.pack_end(_searchButton, false, false);
  _bar.pack_end(_outlineButton, false, false);

  _outline.get_style_context()->add_class("korvel-outline");
  _outlinePanel.set_name("outline-panel");
  _outlinePanel.set_transition_type(Gtk::REVEALER_TRANSITION_TYPE_SLIDE_RIGHT);
  _outlinePanel.set_transition_duration(300);
  _outlineBox.set_size_request(300, -1);
  _outlineBox.get_style_context()->add_class("korvel-outline");
  _outlineBox.pack_start(_outline, false, false);
  _outlinePanel.add(_outlineBox);

  _ring.set_name("download-progress");
  _ring.set_halign(Gtk::ALIGN_CENTER);
  _ring.set_valign(Gtk::ALIGN_CENTER);
  _track.get_style_context()->add_class("korvel-pdf-track");
  _track.set_halign(Gtk::ALIGN_CENTER);
  _track.set_valign(Gtk::ALIGN_CENTER);
  _track.pack_start(_ring, false, false);
  _progressBox.pack_start(_track, true, true);
  _error.set_name("pdf-error");
  _error.set_line_wrap(true);
  _error.get_style_context()->add_class("korvel-viewer-message");
  _body.add(_progressBox, "progress");
  _body.add(_error, "error");
  _body.add(_view, "document");
  _body.get_style_context()->add_class("korvel-pdf-body");
  _body.set_hexpand(true);
  _body.set_vexpand(true);

  makeIconButton(_zoomIn, "zoom-in-symbolic", "Zoom in", false);
  makeIconButton(_zoomOut, "zoom-out-symbolic", "Zoom out", false);
  _magic.set_name("Magic");
  _magic.set_label("✨ Magic");
  // Assistive tools get the plain word, without the symbol in the label.
  _magic.get_accessible()->set_name("Magic");
  for (auto* b : {&_zoomIn, &_zoomOut}) {
    b->get_style_context()->add_class("korvel-pdf-fab");
    b->set_halign(Gtk::ALIGN_END);
  }
  _magic.get_style_context()->add_class("korvel-magic");
  _zoomIn.signal_clicked().connect([this] { _view.zoomIn(); });
  _zoomOut.signal_clicked().connect([this] { _view.zoomOut(); });
  _magic.signal_clicked().connect([this] { spawn(runMagic()); });
  _fabs.pack_start(_zoomIn, false, false);
  _fabs.pack_start(_zoomOut, false, false);
  _fabs.pack_start(_magic, false, false);
  _fabs.set_halign(Gtk::ALIGN_END);
  _fabs.set_valign(Gtk::ALIGN_END);
  _fabs.set_margin_end(60);
  _fabs.set_margin_bottom(30);
  _overlay.add(_body);
  _overlay.add_overlay(_fabs);
  // The floating buttons lie over the pages but are read after them: GTK would visit them first.
  setFocusOrder(_overlay, {&_body, &_fabs});

  _row.pack_start(_outlinePanel, false, false);
  _row.pack_start(_overlay, true, true);
  pack_start(_bar, false, false);
  pack_start(_row, true, true);
  show_all();
  // A stack switches only to a visible child, so this follows show_all. Hiding the floating
  // buttons must come after it too, or show_all would bring them back before there is a document.
  _body.set_visible_child("progress");
  _fabs.set_visible(false);

  _view.signalLink().connect([this](PdfLink link) { handleLink(link); });
  signal_key_press_event().connect([this](GdkEventKey* e) { return onKey(e); }, false);
  // The listener and the password prompt are in place before start, so nothing it reports or asks
  // right away is missed. The direct call afterwards draws the current phase even if start sent no
  // signal.
  _stateConn = _state->signalChanged().connect([this] { onStateChanged(); });
  _state->setPasswordPrompt([this](bool again) -> Task<std::optional<std::string>> {
    return passwordDialog(*this, again);
  });
  _state->start();
  onStateChanged();
}

// Members are destroyed in reverse order, so the state and its searcher outlast the widgets.
// Disconnecting first keeps a late signal from reaching widgets already gone; the watch and the
// scope do the same for waiting coroutines and the text read for the assistant.
PDFViewerContainer::~PDFViewerContainer() {
  _alive.kill();
  _scope.cancel();
  _stateConn.disconnect();
  _searchConn.disconnect();
}

// Runs on every state signal, whatever changed, so it derives the whole display from the state and
// must stay repeatable.
void PDFViewerContainer::onStateChanged() {
  switch (_state->phase()) {
    case PdfViewerState::Phase::Opening:
    case PdfViewerState::Phase::Downloading:
      // Without a known fraction the ring only shows activity, which also covers the opening phase
      // before any progress exists.
      _ring.setIndeterminate(!_state->progress());
      if (_state->progress()) _ring.setValue(*_state->progress());
      _body.set_visible_child("progress");
      break;
    case PdfViewerState::Phase::Failed:
      _error.set_text(_state->error());
      _body.set_visible_child("error");
      break;
    case PdfViewerState::Phase::Ready:
      // An empty document never reaches the view, and the floating buttons stay hidden.
      if (!_state->document()->hasPagesToShow()) {
        _error.set_text("This PDF has no pages to show");
        _body.set_visible_child("error");
      } else if (_view.document() != _state->document()) {
        // Reached once per document, so later signals, such as one for the outline panel, neither
        // reset the view nor take the focus again.
        _view.setDocument(_state->document());
        _body.set_visible_child("document");
        _fabs.set_visible(true);
        _view.grab_focus();
      }
      break;
  }
  if (_state->outline()) _outline.setOutline(*_state->outline());
  _outlinePanel.set_reveal_child(_state->outlineOpen());
  _searchButton.set_sensitive(_state->document() != nullptr);
  _magic.set_sensitive(_state->document() != nullptr);
}

// Rebuilds all highlights from the full match list on each report. Matches count pages from 1 and
// the view from 0, so a match on page 3 is drawn on page index 2.
void PDFViewerContainer::onSearchChanged() {
  auto& searcher = _state->searcher();
  std::vector<PdfHighlight> highlights;
  const auto& matches = searcher.matches();
  highlights.reserve(matches.size());
  for (int i = 0; i < static_cast<int>(matches.size()); ++i)
    highlights.push_back({matches[i].page - 1, matches[i].rects, i == searcher.currentIndex()});
  _view.setHighlights(std::move(highlights));
  int current = searcher.currentIndex();
  // Scrolls only when the current index has changed. Otherwise each further batch of results would
  // pull the user back to a match already shown.
  if (current >= 0 && current != _revealedMatch && !matches[current].rects.empty())
    _view.reveal(matches[current].page - 1, matches[current].rects.front());
  // Stored even when it is -1, so after a report without a current match the same index can be
  // revealed again.
  _revealedMatch = current;
}

void PDFViewerContainer::openSearch() {
  if (!_state->document()) return;
  auto& searcher = _state->searcher();
  // The searcher is made on first use and kept, while each opening makes a new sheet. Connecting
  // once avoids repeated highlight updates, and the connection stays after the sheet closes, so
  // the highlights remain live.
  if (!_searchWired) {
    _searchWired = true;
    _searchConn = searcher.signalChanged().connect([this] { onSearchChanged(); });
  }
  openBottomSheet(*this, std::make_unique<SearchSheet>(searcher));
}

void PDFViewerContainer::handleLink(const PdfLink& link) {
  switch (link.kind) {
    case PdfLink::Kind::Dest: _view.goToDest(link.dest); break;
    case PdfLink::Kind::Uri:
      // Mail headers are filtered before the question is asked, so the address the user confirms
      // is the one launched. A refused address is dropped without a message.
      if (isOpenableUrl(link.uri)) spawn(navigateToUrl(withSafeMailHeaders(link.uri)));
      break;
    case PdfLink::Kind::Other: break;  // launch and remote-file actions never run
  }
}

// Takes the address by value because the coroutine outlives the caller's string while the dialog
// is open.
Task<void> PDFViewerContainer::navigateToUrl(std::string url) {
  auto watch = _alive.watch();
  bool go = co_await shouldOpenUrl(*this, url);
  if (!watch || !go) co_return;
  if (_services.launchUrl) _services.launchUrl(url);
}

Task<void> PDFViewerContainer::runMagic() {
  auto watch = _alive.watch();
  // Holding the document here keeps it alive across the waits below, even if the viewer closes.
  auto doc = _state->document();
  if (!doc) co_return;
  // A local copy, because the answer source and setup callback filled in below belong to this run;
  // the next run asks for the source afresh.
  AssistantServices services = _services.assistant;
  if (!services.listActions) co_return;
  // Known before the sheet opens, so it can say that the assistant is not set up yet.
  if (_services.answerSource) services.answers = co_await _services.answerSource();
  if (!watch) co_return;
  if (!services.openSetup && _services.openAssistantSetup)
    services.openSetup = [this, watch] {
      // The sheet and the output page both receive this callback, so it can be called long after
      // this point and has to check the viewer itself.
      if (watch) _services.openAssistantSetup(*this);
    };
  SheetOptions options;
  options.fullHeight = true;
  auto choice = co_await showBottomSheet<MagicChoice>(
      *this, std::make_unique<MagicBottomSheet>(services, _view.currentPage(), doc->pageCount()), options);
  // Ends here when the sheet was dismissed or the choice carries no pages.
  if (!watch || !choice || !choice->pages) co_return;
  auto page = std::make_unique<MagicShowMarkdown>(_state->source()->title, services);
  // Ownership passes to the navigator on the next line, which may free the page at any later wait.
  // This pointer is therefore only compared until the page is found on top.
  MagicShowMarkdown* output = page.get();
  dialogNavigatorFor(*this, true).push(std::move(page));
  DocumentText text;
  try {
    // The token ties the read to the viewer, whose destructor cancels it.
    text = co_await chosenPagesText(doc, *choice->pages, services.budget, _scope.token());
  } catch (const std::exception&) {
    co_return;
  }
  if (!watch) co_return;
  // The output page may have been closed while the text was read.
  bool stillShown = false;
  if (Navigator* nav = Navigator::rootOf(*this)) stillShown = nav->top() == output;
  if (stillShown) output->state().start(choice->action, std::move(text.text), text.cut);
}

// Returning false lets the key travel on to other widgets; before a document is ready that goes
// for every key.
bool PDFViewerContainer::onKey(GdkEventKey* e) {
  bool ctrl = e->state & GDK_CONTROL_MASK;
  if (!_state->document()) return false;
  switch (e->keyval) {
    case GDK_KEY_f:
    case GDK_KEY_F:
      if (!ctrl) return false;
      openSearch();
      return true;
    case GDK_KEY_plus:
    // On many layouts plus is Shift and equals, so Ctrl with the unshifted key zooms in as well.
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      if (!ctrl) return false;
      _view.zoomIn();
      return true;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
      if (!ctrl) return false;
      _view.zoomOut();
      return true;
    case GDK_KEY_Page_Up: _view.pageUp(); return true;
    case GDK_KEY_Page_Down: _view.pageDown(); return true;
    case GDK_KEY_Home:
      // Unlike Page Up and Page Down, these work only while the page view has the focus; elsewhere
      // they are left to the focused widget.
      if (!_view.has_focus()) return false;
      _view.home();
      return true;
    case GDK_KEY_End:
      if (!_view.has_focus()) return false;
      _view.end();
      return true;
    default: return false;
  }
}

}  // namespace korvel
