/*
 * Reports page views as GET requests to a tracking endpoint, from one process-wide instance that
 * holds the endpoint, site id and visitor id. Until initialize() has accepted an endpoint, nothing
 * is sent.
 */
#include "platform/analytics/matomo_tracker.h"

#include <glib.h>

#include <stdexcept>

#include "platform/backend/pocketbase_client.h"
#include "platform/http/http_client.h"
#include "platform/http/web_url.h"

namespace korvel {

MatomoTracker& MatomoTracker::instance() {
  static MatomoTracker tracker;
  return tracker;
}

MatomoTracker::MatomoTracker() {
  // Sixteen hex digits and the terminator. They are drawn once, so all page views of one run share
  // the id.
  char buf[17];
  for (int i = 0; i < 16; ++i) buf[i] = "0123456789abcdef"[g_random_int_range(0, 16)];
  buf[16] = 0;
  _visitorId = buf;
}

void MatomoTracker::initialize(std::string endpoint, std::string siteId) {
  if (!isWebUrl(endpoint))
    throw std::invalid_argument(g_uri_is_valid(endpoint.c_str(), G_URI_FLAGS_NONE, nullptr)
                                    ? "analytics endpoint is not http(s)"
                                    : "analytics endpoint is not a URL");
  // Assigned only after the check, so a rejected endpoint leaves the earlier state in place.
  _endpoint = std::move(endpoint);
  _siteId = std::move(siteId);
}

// Takes its strings by value because trackPageView() does not wait, and the caller's strings may
// be gone before this ends.
Task<void> MatomoTracker::sendPageView(std::string pageUrl, std::string title) {
  if (!initialized()) co_return;
  std::string url = _endpoint + "?idsite=" + encodeUriComponent(_siteId) + "&rec=1&apiv=1&url=" +
                    encodeUriComponent(pageUrl) + "&action_name=" + encodeUriComponent(title) + "&_id=" + _visitorId +
                    "&rand=" + std::to_string(g_random_int());
  try {
    co_await HttpClient::shared().get(url);
  } catch (...) {
  }
}

void MatomoTracker::trackPageView(const std::string& pageUrl, const std::string& title) {
  if (initialized()) spawn(sendPageView(pageUrl, title));
}

}  // namespace korvel
