/*
 * Presents a growing list of streams through a virtual list, with a stack that switches between
 * loading, empty, failed and listed. The state object gathers the streams and announces changes by
 * signals; the handlers here turn them into chips, row counts and pages of the stack. _shown maps
 * each position in the list to an index in the state's streams, and is brought up to date before
 * the virtual list is told its count. A pressed row goes to open, which sends the stream to the
 * browser, back to the opener or into a document viewer.
 */
#include "app/features/item/ui/stream_list_view.h"

#include <algorithm>

#include "app/features/doc_viewer/ui/doc_viewer.h"
#include "app/features/downloads/ui/stream_download_control.h"
#include "app/routes.h"
#include "platform/http/web_url.h"
#include "platform/widgets/message_bar.h"
#include "platform/router/navigator.h"

namespace korvel {

StreamListView::StreamListView(std::unique_ptr<StreamListState> state, bool returnSource,
                               std::shared_ptr<DownloadService> downloads)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      _state(std::move(state)),
      _returnSource(returnSource),
      _rows(
          StreamRow::kHeight,
          [this]() -> std::unique_ptr<Gtk::Widget> {
            // The handler looks the stream up by the row's index at the time of the press, because
            // the same widget is bound to other streams as the list scrolls.
            auto row = std::make_unique<StreamRow>();
            StreamRow* raw = row.get();
            row->signal_clicked().connect([this, raw] {
              if (raw->index() < _state->streams().size()) open(_state->streams()[raw->index()]);
            });
            if (_downloads) row->setTrailing(*Gtk::manage(new StreamDownloadControl(_downloads, _itemName)));
            return row;
          },
          [this](Gtk::Widget& cell, size_t at) {
            // Two numberings meet here: at counts the rows the filter lets through, index counts
            // all streams. With _shown holding 0, 2 and 5, cell 1 is bound to stream 2.
            size_t index = _shown[at];
            const auto& entry = _state->streams()[index];
            auto& row = static_cast<StreamRow&>(cell);
            row.bind(entry, index, StreamListState::subtitleOf(entry));
            if (auto* control = dynamic_cast<StreamDownloadControl*>(row.trailing())) {
              // Rows get the control whatever their stream is, so one that is no direct URL binds
              // an empty address rather than keeping that of the row's previous stream.
              auto* media = dynamic_cast<const MediaURLSource*>(entry.source.get());
              control->bind(media ? media->url : "");
            }
          }) {
  set_name("RenderStreamList");
  if (downloads) {
    _itemName = _state->item().name.value_or("");
    _downloads = std::make_shared<StreamDownloadsState>(std::move(downloads));
    _downloadStarted = _downloads->signalStarted().connect([this] {
      showMessage(*this, Message("Download started", 5000, MessageKind::Normal, "View", [this] {
        if (Router* router = routerOf(*this)) router->go("/downloads");
      }));
    });
    _downloadMessage = _downloads->signalMessage().connect([this](std::string text) {
      showMessage(*this, Message(std::move(text), 4000, MessageKind::Error));
    });
    _downloads->start();
  }
  _spinner.set_size_request(32, 32);
  _spinner.set_halign(Gtk::ALIGN_CENTER);
  _spinner.set_valign(Gtk::ALIGN_CENTER);
  _spinner.set_margin_top(48);
  _spinner.set_name("streams-loading");
  _spinner.start();
  _empty.set_text("No stream found");
  _empty.set_name("no-streams");
  _empty.set_margin_top(48);
  _failure.set_name("streams-failure");
  _failure.set_line_wrap(true);
  _failure.set_margin_top(48);
  _failure.get_style_context()->add_class("korvel-error-text");

  _chipScroller.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
  _chipScroller.set_size_request(-1, 42);
  _chipScroller.set_name("addon-filter");
  _chips.set_margin_start(12);
  _chips.set_margin_end(12);
  _chips.set_valign(Gtk::ALIGN_CENTER);
  _chipScroller.add(_chips);
  _rows.set_name("stream-rows");
  // A row's first showing (its style, its text) is dear: the first answer must not hold a whole
  // screen of them in one frame while later answers keep arriving.
  _rows.setBuildsPerFrame(3);
  _rows.set_vexpand(true);
  _rows.set_min_content_height(StreamRow::kHeight * 5);
  _listBox.pack_start(_chipScroller, Gtk::PACK_SHRINK);
  _listBox.pack_start(_rows, Gtk::PACK_EXPAND_WIDGET);

  _stack.add(_spinner, "loading");
  _stack.add(_empty, "empty");
  _stack.add(_failure, "failed");
  _stack.add(_listBox, "list");
  _stack.set_transition_type(Gtk::STACK_TRANSITION_TYPE_NONE);
  _failures.set_name("addons-did-not-answer");
  _failures.set_margin_start(12);
  _failures.set_margin_end(12);
  _failures.set_margin_top(6);
  _failures.set_margin_bottom(6);
  _failureReasons.set_name("addon-failure-reasons");
  _failureReasons.set_line_wrap(true);
  _failureReasons.set_xalign(0);
  _failureReasons.set_selectable(true);
  _failureReasons.set_margin_top(4);
  _failures.add(_failureReasons);

  pack_start(_stack, Gtk::PACK_EXPAND_WIDGET);
  pack_start(_failures, Gtk::PACK_SHRINK);
  show_all();
  // show_all has just shown the failure line too, so it is hidden again until there are failures.
  // The stack page is chosen after show_all because a stack switches only to a visible child.
  _failures.hide();
  _stack.set_visible_child("loading");

  _state->signalAppended().connect(sigc::mem_fun(*this, &StreamListView::onAppended));
  _state->signalAddonsChanged().connect(sigc::mem_fun(*this, &StreamListView::onAddons));
  _state->signalPhaseChanged().connect(sigc::mem_fun(*this, &StreamListView::onPhase));
  _state->signalSelectionChanged().connect(sigc::mem_fun(*this, &StreamListView::onSelection));
  _state->signalFailuresChanged().connect(sigc::mem_fun(*this, &StreamListView::onFailures));
  // Started last, so that nothing the state announces is missed for want of a handler.
  _state->start();
}

// The timer and the download handlers hold a plain this pointer, so they are cut off before the
// members go.
StreamListView::~StreamListView() {
  _focusIdle.disconnect();
  _downloadStarted.disconnect();
  _downloadMessage.disconnect();
  if (_downloads) _downloads->stop();
  _state->stop();
}

// These names must match those given to _stack.add, because onPhase uses the result to pick the
// page.
std::string StreamListView::shown() const {
  switch (_state->phase()) {
    case StreamListState::Phase::Loading: return "loading";
    case StreamListState::Phase::Empty: return "empty";
    case StreamListState::Phase::Failed: return "failed";
    case StreamListState::Phase::Listed: return "list";
  }
  return "loading";
}

void StreamListView::onPhase() {
  if (_state->phase() == StreamListState::Phase::Failed) _failure.set_text(_state->failure());
  _stack.set_visible_child(shown());
}

void StreamListView::onFailures() {
  _failures.set_label(_state->failuresLine());
  _failureReasons.set_text(_state->failureReasons());
  _failures.set_visible(!_state->failures().empty());
}

void StreamListView::onAppended(size_t from) {
  const auto& streams = _state->streams();
  // Rows before `from` keep their streams; an answer that lands above others moves those down.
  size_t kept = size_t(std::lower_bound(_shown.begin(), _shown.end(), from) - _shown.begin());
  // With _shown at 0, 2, 5 and from = 3, kept is 2: the entry 5 is dropped, and the streams from 3
  // on are tested afresh under their new indices.
  bool moved = kept < _shown.size();
  _shown.resize(kept);
  for (size_t i = from; i < streams.size(); ++i)
    if (_state->shows(streams[i])) _shown.push_back(i);
  _rows.setCount(_shown.size());
  // Cells before kept still show the right stream; rebinding is needed only when positions already
  // in use got other streams.
  if (moved) _rows.rebindAll();
  if (!_shown.empty() && !_firstFocused) focusFirstRow();
}

void StreamListView::focusFirstRow() {
  // Set at once rather than when the focus lands, so that answers arriving meanwhile do not start
  // the wait over.
  _firstFocused = true;
  // Rows are built a few a frame: wait for the first, a bounded while.
  auto tries = std::make_shared<int>(0);
  _focusIdle.disconnect();
  _focusIdle = Glib::signal_timeout().connect(
      [this, tries] {
        auto* row = _shown.empty() ? nullptr : _rows.cellAt(0);
        // Returning true runs the timer again: 200 tries 10 ms apart make the wait about two
        // seconds.
        if (!row || !row->get_mapped()) return ++*tries < 200;
        auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
        Gtk::Widget* focus = window ? window->get_focus() : nullptr;
        // Only where the keyboard has not gone somewhere of the user's choosing inside the list.
        if (!focus || !focus->is_ancestor(_listBox)) row->grab_focus();
        return false;
      },
      10);
}

void StreamListView::refilter() {
  // A new filter can change any position, so the list is rebuilt from nothing and the cells are
  // bound again even if the count stays the same.
  _shown.clear();
  const auto& streams = _state->streams();
  for (size_t i = 0; i < streams.size(); ++i)
    if (_state->shows(streams[i])) _shown.push_back(i);
  _rows.setCount(_shown.size());
  _rows.rebindAll();
}

void StreamListView::onAddons() {
  for (const auto& addon : _state->addons()) {
    // Chips are kept by id, so one already shown keeps its widget and pressed state. If A and C
    // are shown and B arrives between them, B is packed last and the loop below moves it to second
    // place.
    if (_chipById.count(addon.id)) continue;
    auto* chip = Gtk::manage(new Gtk::ToggleButton(addon.title));
    chip->set_name("addon-chip");
    chip->get_style_context()->add_class("korvel-stream-chip");
    std::string id = addon.id;
    chip->signal_toggled().connect([this, id] {
      if (!_syncingChips) _state->toggleAddon(id);
    });
    _chips.pack_start(*chip, Gtk::PACK_SHRINK);
    chip->show();
    _chipById[id] = chip;
  }
  // In the list's order: an add-on that answers late may go before those shown.
  int at = 0;
  for (const auto& addon : _state->addons()) _chips.reorder_child(*_chipById[addon.id], at++);
}

void StreamListView::onSelection() {
  // set_active would fire the handler of a chip that changes and toggle the selection again, so
  // the flag is up while the chips are made to match the state.
  _syncingChips = true;
  for (auto& [id, chip] : _chipById) chip->set_active(_state->selectedAddon() && *_state->selectedAddon() == id);
  _syncingChips = false;
  refilter();
}

std::vector<StreamRow*> StreamListView::shownRows() {
  std::vector<StreamRow*> out;
  for (size_t at = 0; at < _shown.size(); ++at)
    if (auto* row = dynamic_cast<StreamRow*>(_rows.cellAt(at))) out.push_back(row);
  return out;
}

Gtk::ToggleButton* StreamListView::chip(const std::string& addonTitle) {
  // The map runs in order of add-on id, so of two chips with the same title the one with the
  // smaller id is returned.
  for (auto& [id, chip] : _chipById)
    if (chip->get_label() == addonTitle) return chip;
  return nullptr;
}

void StreamListView::open(const StreamList& entry) {
  // An external page takes precedence over the source, and an address that is not a web one opens
  // nothing.
  if (entry.externalUrl) {
    if (!isWebUrl(*entry.externalUrl)) return;
    GError* error = nullptr;
    auto* top = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(gobj())));
    if (!gtk_show_uri_on_window(GTK_IS_WINDOW(top) ? top : nullptr, entry.externalUrl->c_str(), GDK_CURRENT_TIME,
                                &error)) {
      showMessage(*this, Message(std::string("Could not open the page: ") + (error ? error->message : ""), 4000,
                                 MessageKind::Error));
      g_clear_error(&error);
    }
    return;
  }
  if (_returnSource) {
    if (Page* sheet = Page::of(*this)) sheet->close(entry.source);
    return;
  }
  Navigator* nav = Navigator::of(*this);
  if (!nav) return;
  DocViewerExtras extras{_state->item(), _state->service(), _state->library(), _state->season()};
  nav->push(std::make_unique<DocViewer>(entry.source, std::move(extras)));
}

}  // namespace korvel
