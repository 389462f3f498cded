/*
 * Asks the platform, over the method channel, to show a path in its folder.
 */
#include "app/features/downloads/folder_opener.h"

#include "platform/embed/method_channel.h"

namespace korvel {

Task<void> ChannelFolderOpener::showInFolder(std::string path) {
  co_await _channel.invoke("showInFolder", nlohmann::json{{"path", path}});
}

}  // namespace korvel
