#pragma once
// Shows a downloaded file in the desktop's file manager.
#include <string>

#include "platform/core/task.h"

namespace korvel {

namespace embed {
class MethodChannel;
}

class FolderOpener {
 public:
  virtual ~FolderOpener() = default;
  // Opens the folder holding `path` with the file picked out where the file manager can; throws
  // with the desktop's reason when nothing could be opened.
  virtual Task<void> showInFolder(std::string path) = 0;
};

// Over the URL launcher plugin's channel.
class ChannelFolderOpener : public FolderOpener {
 public:
  explicit ChannelFolderOpener(embed::MethodChannel& channel) : _channel(channel) {}
  Task<void> showInFolder(std::string path) override;

 private:
  embed::MethodChannel& _channel;
};

}  // namespace korvel
