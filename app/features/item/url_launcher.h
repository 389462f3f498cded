#pragma once
// Hands web addresses to the desktop's default handler. Only http and https go out: a trailer
// address is built from add-on text.
#include <memory>
#include <string>

#include "platform/core/task.h"

namespace korvel {

namespace embed {
class MethodChannel;
}

class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;
  // True once handed over; false (nothing handed) for anything but an http or https URL or when
  // the desktop refuses it.
  virtual Task<bool> launch(std::string url) = 0;
};

// Over the URL launcher plugin's channel.
class ChannelUrlLauncher : public UrlLauncher {
 public:
  explicit ChannelUrlLauncher(embed::MethodChannel& channel) : _channel(channel) {}
  Task<bool> launch(std::string url) override;

 private:
  embed::MethodChannel& _channel;
};

}  // namespace korvel
