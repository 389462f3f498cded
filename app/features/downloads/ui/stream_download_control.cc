/*
 * Holds the buttons, ring and mark for all task states at once, and render() picks which are
 * visible. A click goes to the shared downloads state and changes nothing here; the row is redrawn
 * when that state signals a change for its task. bind() sets the URL and the task id derived from
 * it, which the click handlers and render() both use.
 */
#include "app/features/downloads/ui/stream_download_control.h"

#include "platform/widgets/icon_button.h"

namespace korvel {

StreamDownloadControl::StreamDownloadControl(std::shared_ptr<StreamDownloadsState> state, std::string itemName)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4), _state(std::move(state)), _itemName(std::move(itemName)) {
  set_name("stream-download");
  set_valign(Gtk::ALIGN_CENTER);
  makeIconButton(_download, "document-save-symbolic", "Download").set_valign(Gtk::ALIGN_CENTER);
  makeIconButton(_stop, "media-playback-stop-symbolic", "Stop download").set_valign(Gtk::ALIGN_CENTER);
  makeIconButton(_resume, "media-playback-start-symbolic", "Resume download").set_valign(Gtk::ALIGN_CENTER);
  makeIconButton(_delete, "user-trash-symbolic", "Delete download").set_valign(Gtk::ALIGN_CENTER);
  _done.set_from_icon_name("emblem-ok-symbolic", Gtk::ICON_SIZE_BUTTON);
  _done.set_name("Downloaded");
  _done.set_tooltip_text("Downloaded");
  _done.get_style_context()->add_class("korvel-stream-downloaded");
  _done.set_valign(Gtk::ALIGN_CENTER);
  _ring.set_name("download-ring");
  _ring.set_valign(Gtk::ALIGN_CENTER);
  pack_start(_download, false, false);
  pack_start(_ring, false, false);
  pack_start(_done, false, false);
  pack_start(_stop, false, false);
  pack_start(_resume, false, false);
  pack_start(_delete, false, false);
  // These handlers read _url and _taskId when clicked, so the same connections serve whichever
  // stream the row is bound to later.
  _download.signal_clicked().connect([this] { _state->download(_url, _itemName); });
  _stop.signal_clicked().connect([this] { _state->stopDownload(_taskId); });
  _resume.signal_clicked().connect([this] { _state->resumeDownload(_taskId); });
  _delete.signal_clicked().connect([this] { _state->remove(_taskId); });
  _changed = _state->signalChanged().connect([this](const std::string& id) {
    // An empty id is sent once the stored records are in, and concerns each row.
    if (id == _taskId || id.empty()) render();
  });
  // render() has to follow show_all(), which would otherwise reveal the hidden parts again. With
  // no URL bound yet, it hides the whole control.
  show_all();
  render();
}

void StreamDownloadControl::bind(std::string url) {
  _url = std::move(url);
  // An unbound row gets an empty id, not the hash of an empty string.
  _taskId = _url.empty() ? "" : StreamDownloadsState::taskIdFor(_url);
  render();
}

// The state is shared and can outlive this row; a handler left connected would call into a
// destroyed widget.
StreamDownloadControl::~StreamDownloadControl() { _changed.disconnect(); }

void StreamDownloadControl::render() {
  // A torrent (no URL) has no control.
  set_visible(!_url.empty());
  if (_url.empty()) return;
  auto task = _state->task(_taskId);
  // With no task the status stands in as canceled, so failed, complete and paused below come out
  // false.
  TaskStatus status = task ? task->status : TaskStatus::canceled;
  // A canceled task is as good as none: the stream may be downloaded again.
  bool none = !task || status == TaskStatus::canceled;
  bool failed = status == TaskStatus::failed || status == TaskStatus::notFound;
  bool complete = status == TaskStatus::complete;
  bool paused = status == TaskStatus::paused;
  // For a paused task none, complete and failed are false: the ring and Resume show, while !paused
  // hides Stop.
  _download.set_visible(none);
  _done.set_visible(!none && complete);
  _ring.set_visible(!none && !complete && !failed);
  _stop.set_visible(!none && !complete && !failed && !paused);
  _resume.set_visible(!none && paused);
  _delete.set_visible(!none && (complete || failed));
  if (auto progress = _state->progress(_taskId)) _ring.setValue(*progress);
  // Written on both paths, so the reason of an earlier failure does not linger when the row shows
  // another task.
  if (failed) _delete.set_tooltip_text("Delete download: " + _state->error(_taskId).value_or("unknown error"));
  else _delete.set_tooltip_text("Delete download");
}

}  // namespace korvel
