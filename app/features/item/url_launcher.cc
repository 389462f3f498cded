/*
 * Passes web addresses over a method channel, turning a refusal or a standard exception into
 * false.
 */
#include "app/features/item/url_launcher.h"

#include "platform/core/log.h"
#include "platform/embed/method_channel.h"
#include "platform/http/web_url.h"

namespace korvel {

Task<bool> ChannelUrlLauncher::launch(std::string url) {
  if (!isWebUrl(url)) co_return false;
  try {
    nlohmann::json answer = co_await _channel.invoke("launch", nlohmann::json{{"url", url}});
    // Any answer but a JSON true, null included, counts as a refusal.
    co_return answer.is_boolean() && answer.get<bool>();
  } catch (const std::exception& e) {
    log(std::string("Could not open a link: ") + e.what());
    co_return false;
  }
}

}  // namespace korvel
