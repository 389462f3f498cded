/*
 * Shows a stream's download by choosing among three buttons and a ring, and passes clicks on to
 * the shared StreamDownloadsState. bind() sets the URL and derives the task id from it; render()
 * reads progress and error under that id, and runs again when the state signals the same id. No
 * progress is stored here, so rebinding is enough to show another stream.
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
  makeIconButton(_delete, "user-trash-symbolic", "Delete download").set_valign(Gtk::ALIGN_CENTER);
  _ring.set_name("download-ring");
  _ring.set_valign(Gtk::ALIGN_CENTER);
  pack_start(_download, false, false);
  pack_start(_ring, false, false);
  pack_start(_stop, false, false);
  pack_start(_delete, false, false);
  // The handlers read the URL and id at the click, so bind() need not reconnect them.
  _download.signal_clicked().connect([this] { _state->download(_url, _itemName); });
  _stop.signal_clicked().connect([this] { _state->stopDownload(_taskId); });
  _delete.signal_clicked().connect([this] { _state->remove(_taskId); });
  _changed = _state->signalChanged().connect([this](const std::string& id) {
    // The signal carries changes of all tasks, so those of other streams are skipped.
    if (id == _taskId) render();
  });
  show_all();
  // The URL is still empty here, so the control hides itself until bind().
  render();
}

void StreamDownloadControl::bind(std::string url) {
  _url = std::move(url);
  _taskId = _url.empty() ? "" : StreamDownloadsState::taskIdFor(_url);
  render();
}

// The state is shared and may outlive this control; a handler left connected would use a destroyed
// object.
StreamDownloadControl::~StreamDownloadControl() { _changed.disconnect(); }

void StreamDownloadControl::render() {
  // A torrent (no URL) has no control.
  set_visible(!_url.empty());
  if (_url.empty()) return;
  auto progress = _state->progress(_taskId);
  bool failed = _state->error(_taskId).has_value();
  // No progress shows the download button alone, 0.4 shows ring and stop, and 0.4 with an error
  // shows ring and delete.
  _download.set_visible(!progress);
  _ring.set_visible(progress.has_value());
  _stop.set_visible(progress && !failed);
  _delete.set_visible(progress && failed);
  if (progress) _ring.setValue(*progress);
  if (failed) _delete.set_tooltip_text("Delete download: " + *_state->error(_taskId));
}

}  // namespace korvel
