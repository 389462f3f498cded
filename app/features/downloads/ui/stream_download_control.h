#pragma once
// The download control of one stream row, from the task's one state: a download button until the
// stream has a task; while it runs a progress ring with a stop button; paused, the ring with a
// resume button; finished, a "Downloaded" mark with a delete button; after a failure a delete
// button that tells why.
#include <gtkmm.h>

#include <memory>

#include "app/features/downloads/stream_downloads_state.h"
#include "platform/widgets/progress_ring.h"

namespace korvel {

class StreamDownloadControl : public Gtk::Box {
 public:
  // Rows are reused for other streams: bind() points the control at a stream's URL ("" hides it).
  StreamDownloadControl(std::shared_ptr<StreamDownloadsState> state, std::string itemName);
  void bind(std::string url);
  ~StreamDownloadControl() override;

  const std::string& taskId() const { return _taskId; }

 private:
  void render();

  std::shared_ptr<StreamDownloadsState> _state;
  std::string _url, _itemName, _taskId;
  Gtk::Button _download, _stop, _resume, _delete;
  Gtk::Image _done;
  ProgressRing _ring{24, 2};
  sigc::connection _changed;
};

}  // namespace korvel
