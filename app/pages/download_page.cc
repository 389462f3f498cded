/*
 * Shows the downloads as a list with a floating button for adding one, and swaps between a
 * loading, an empty and a list view. The widgets are built once in the constructor, and what they
 * show afterwards follows _state through its signals: a general change rebuilds the rows, a change
 * to one record updates its row in place, and a message becomes an error bar. User actions go the
 * other way, from a row's callbacks back into _state, with the download's task id as the link
 * between a row and its current record. Handlers are connected before _state starts and
 * disconnected before it stops.
 */
#include "app/pages/download_page.h"

#include "app/features/doc_viewer/doc_source.h"
#include "app/features/doc_viewer/ui/doc_viewer.h"
#include "app/features/downloads/ui/download_dialog.h"
#include "app/features/downloads/ui/download_item.h"
#include "platform/router/navigator.h"
#include "platform/widgets/css_resource.h"
#include "platform/widgets/dialog.h"
#include "platform/widgets/focus_order.h"
#include "platform/widgets/message_bar.h"

namespace korvel {

DownloadPage::DownloadPage(std::shared_ptr<DownloadService> service, HttpClient& http, std::shared_ptr<FolderOpener> folders)
    : TabRootPage("DownloadPage", "Downloads"), _service(service), _http(http), _state(service, std::move(folders)) {
  installCssResource("/media/korvel/client/downloads/downloads.css");
  _spinner.set_name("downloads-loading");
  _spinner.set_halign(Gtk::ALIGN_CENTER);
  _spinner.set_valign(Gtk::ALIGN_CENTER);
  _spinner.start();
  _emptyIcon.set_from_icon_name("emblem-ok-symbolic", Gtk::ICON_SIZE_DIALOG);
  _emptyIcon.set_pixel_size(96);
  _emptyIcon.get_style_context()->add_class("korvel-download-empty-icon");
  _emptyText.set_name("downloads-empty");
  _empty.pack_start(_emptyIcon, false, false);
  _empty.pack_start(_emptyText, false, false);
  _empty.set_halign(Gtk::ALIGN_CENTER);
  _empty.set_valign(Gtk::ALIGN_CENTER);
  _list.set_name("downloads-list");
  _list.set_selection_mode(Gtk::SELECTION_NONE);
  _list.get_style_context()->add_class("korvel-download-list");
  _list.set_halign(Gtk::ALIGN_FILL);
  _list.set_margin_top(24);
  _list.set_margin_bottom(96);  // room for the floating button
  _list.signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
    if (auto* item = dynamic_cast<DownloadItem*>(row)) open(item->record());
  });
  // Centred, at most 800 wide: the side margins take what is beyond 800.
  auto* clamp = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  clamp->pack_start(_list, false, false);
  clamp->signal_size_allocate().connect([this](Gtk::Allocation& a) {
    // A width of 1000 gives 100 on each side and leaves the list 800; at 700 the difference is
    // negative and the margin stays 0.
    int side = std::max(0, (a.get_width() - 800) / 2);
    // Setting a margin queues another size allocation, so an unchanged value must not be set again
    // or the layout would keep re-triggering itself.
    if (_list.get_margin_start() != side) {
      _list.set_margin_start(side);
      _list.set_margin_end(side);
    }
  });
  _scroll.add(*clamp);
  // The side margins follow the width: held as a minimum they would keep the window from
  // narrowing again, so the content's minimum width is not the window's.
  _scroll.set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_AUTOMATIC);
  _stack.add(_spinner, "loading");
  _stack.add(_empty, "empty");
  _stack.add(_scroll, "list");
  _stack.set_vexpand(true);

  _fabIcon.set_from_icon_name("list-add-symbolic", Gtk::ICON_SIZE_BUTTON);
  _fabBox.pack_start(_fabIcon, false, false);
  _fabBox.pack_start(_fabLabel, false, false);
  _fab.add(_fabBox);
  _fab.set_name("New Download");
  _fab.get_style_context()->add_class("korvel-download-fab");
  _fab.set_halign(Gtk::ALIGN_END);
  _fab.set_valign(Gtk::ALIGN_END);
  _fab.set_margin_end(16);
  _fab.set_margin_bottom(16);
  _fab.signal_clicked().connect([this] { openDialog(); });
  _overlay.add(_stack);
  _overlay.add_overlay(_fab);
  // The floating button sits below the downloads on screen; GTK would visit it before them.
  setFocusOrder(_overlay, {&_stack, &_fab});
  pack_start(_overlay, true, true);
  // Must come before the first render: a Gtk::Stack does not switch to a child that is still
  // hidden.
  show_all();

  _changed = _state.signalChanged().connect([this] { render(); });
  _rowChanged = _state.signalRowChanged().connect([this](size_t i) { renderRow(i); });
  _message = _state.signalMessage().connect([this](std::string text) {
    showMessage(*this, Message(std::move(text), 4000, MessageKind::Error));
  });
  // Draws the current state at once, so the page has a view before start() brings any change.
  render();
  _state.start();
}

DownloadPage::~DownloadPage() {
  _changed.disconnect();
  _rowChanged.disconnect();
  _message.disconnect();
  _state.stop();
}

void DownloadPage::openDialog() {
  // The list is read again however the dialog closes.
  // A navigator torn down under the open dialog answers after this page is gone.
  korvel::openDialog(*this, std::make_unique<DownloadDialog>(_service, _http), {}, [this, alive = _alive.watch()](std::any) {
    if (alive) _state.refreshDownloads();
  });
}

// Loading is tested before emptiness, so a list not yet read is not reported as empty. Both early
// returns leave the old rows in the hidden list; the next full rebuild replaces them.
void DownloadPage::render() {
  if (_state.loading()) {
    _stack.set_visible_child("loading");
    return;
  }
  if (_state.records().empty()) {
    _stack.set_visible_child("empty");
    return;
  }
  // Keep the focus on the same download across a rebuild.
  std::string focused;
  if (auto* row = dynamic_cast<DownloadItem*>(_list.get_focus_child())) focused = row->record().task.taskId;
  // The rows are created without Gtk::manage, so taking one out of the list does not free it and
  // it is deleted by hand. get_children() returns a separate vector, which makes removal during
  // the loop valid.
  for (auto* child : _list.get_children()) {
    _list.remove(*child);
    delete child;
  }
  const char* home = g_get_home_dir();
  for (const auto& r : _state.records()) {
    std::string id = r.task.taskId;
    // Captures the id, not the record, because a row can outlive the record values it was built
    // from; the lookup passes on the current ones. An id no longer listed does nothing. The loop
    // ends right after the action, so it does not go on over records the action may have changed.
    auto control = [this, id](StatusControl c) {
      for (const auto& now : _state.records()) {
        if (now.task.taskId != id) continue;
        if (c == StatusControl::pause) _state.pause(now);
        else if (c == StatusControl::resume) _state.resume(now);
        else _state.remove(now);
        return;
      }
    };
    // Stays an empty function when folders cannot be shown, so it must be tested before being
    // called.
    std::function<void()> reveal;
    if (_state.canShowInFolder())
      reveal = [this, id] {
        for (const auto& now : _state.records())
          if (now.task.taskId == id) return _state.showInFolder(now);
      };
    auto* item = new DownloadItem(r, folderOf(_state.filePath(r), home ? home : ""), control, reveal);
    _list.append(*item);
    if (r.task.taskId == focused) item->grab_focus();
  }
  _stack.set_visible_child("list");
}

// The index picks the record, but the row is found by task id, so the rows need not be in step
// with the records. When no row has that id, for example before the list was first built, a full
// render takes over. An index past the end is ignored.
void DownloadPage::renderRow(size_t index) {
  if (index >= _state.records().size()) return;
  const TaskRecord& r = _state.records()[index];
  for (auto* child : _list.get_children())
    if (auto* item = dynamic_cast<DownloadItem*>(child); item && item->record().task.taskId == r.task.taskId)
      return item->update(r);
  render();
}

void DownloadPage::open(const TaskRecord& record) {
  Navigator* root = Navigator::rootOf(*this);
  if (!root) return;
  root->push(std::make_unique<DocViewer>(
      std::make_shared<FileSource>(record.task.filename, record.task.taskId, _state.filePath(record))));
}

}  // namespace korvel
