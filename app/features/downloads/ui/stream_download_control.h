#pragma once
// The download control of one stream row: a download button until the stream has a task, then a
// progress ring with a stop button (or, after a failure, a delete button).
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
  Gtk::Button _download, _stop, _delete;
  ProgressRing _ring{24, 2};
  sigc::connection _changed;
};

}  // namespace korvel
