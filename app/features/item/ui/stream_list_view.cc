#include "app/features/item/ui/stream_list_view.h"

#include "app/features/doc_viewer/ui/doc_viewer.h"
#include "app/features/downloads/ui/stream_download_control.h"
#include "app/features/item/ui/stream_row.h"
#include "app/routes.h"
#include "platform/widgets/message_bar.h"
#include "platform/router/navigator.h"

namespace korvel {

StreamListView::StreamListView(std::unique_ptr<StreamListState> state, bool returnSource,
                               std::shared_ptr<DownloadService> downloads)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)), _returnSource(returnSource) {
  if (downloads) {
    _downloads = std::make_shared<StreamDownloadsState>(std::move(downloads));
    _downloadStarted = _downloads->signalStarted().connect([this] {
      showMessage(*this, Message("Download started", 4000, MessageKind::Normal, "View", [this] {
        if (Router* router = routerOf(*this)) router->go("/downloads");
      }));
    });
    _downloadMessage = _downloads->signalMessage().connect([this](std::string text) {
      showMessage(*this, Message(std::move(text), 4000, MessageKind::Error));
    });
    _downloads->start();
  }
  set_name("RenderStreamList");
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
  _rows.set_selection_mode(Gtk::SELECTION_NONE);
  _rows.set_activate_on_single_click(true);
  _rows.set_name("stream-rows");
  _rows.set_filter_func([this](Gtk::ListBoxRow* row) {
    auto* stream = dynamic_cast<StreamRow*>(row);
    return !stream || _state->shows(stream->entry());
  });
  _rows.signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
    if (auto* stream = dynamic_cast<StreamRow*>(row)) open(stream->entry());
  });
  _listBox.pack_start(_chipScroller, Gtk::PACK_SHRINK);
  _listBox.pack_start(_rows, Gtk::PACK_SHRINK);

  _stack.add(_spinner, "loading");
  _stack.add(_empty, "empty");
  _stack.add(_failure, "failed");
  _stack.add(_listBox, "list");
  _stack.set_transition_type(Gtk::STACK_TRANSITION_TYPE_NONE);
  pack_start(_stack, Gtk::PACK_EXPAND_WIDGET);
  show_all();
  _stack.set_visible_child("loading");

  _state->signalAppended().connect(sigc::mem_fun(*this, &StreamListView::onAppended));
  _state->signalAddonsChanged().connect(sigc::mem_fun(*this, &StreamListView::onAddons));
  _state->signalPhaseChanged().connect(sigc::mem_fun(*this, &StreamListView::onPhase));
  _state->signalSelectionChanged().connect(sigc::mem_fun(*this, &StreamListView::onSelection));
  _state->start();
}

StreamListView::~StreamListView() {
  _downloadStarted.disconnect();
  _downloadMessage.disconnect();
  if (_downloads) _downloads->stop();
  _state->stop();
}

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

void StreamListView::onAppended(size_t from) {
  const auto& streams = _state->streams();
  for (size_t i = from; i < streams.size(); ++i) {
    auto* row = Gtk::manage(new StreamRow(streams[i], StreamListState::subtitleOf(streams[i])));
    auto* media = dynamic_cast<const MediaURLSource*>(streams[i].source.get());
    if (_downloads && media && !media->url.empty())
      row->setTrailing(*Gtk::manage(new StreamDownloadControl(_downloads, media->url, _state->item().name.value_or(""))));
    _rows.append(*row);
  }
}

void StreamListView::onAddons() {
  for (const auto& addon : _state->addons()) {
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
}

void StreamListView::onSelection() {
  _syncingChips = true;
  for (auto& [id, chip] : _chipById) chip->set_active(_state->selectedAddon() && *_state->selectedAddon() == id);
  _syncingChips = false;
  _rows.invalidate_filter();
}

std::vector<Gtk::ListBoxRow*> StreamListView::shownRows() {
  std::vector<Gtk::ListBoxRow*> out;
  for (auto* child : _rows.get_children()) {
    auto* row = dynamic_cast<StreamRow*>(child);
    if (row && _state->shows(row->entry())) out.push_back(row);
  }
  return out;
}

Gtk::ToggleButton* StreamListView::chip(const std::string& addonTitle) {
  for (auto& [id, chip] : _chipById)
    if (chip->get_label() == addonTitle) return chip;
  return nullptr;
}

void StreamListView::open(const StreamList& entry) {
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
