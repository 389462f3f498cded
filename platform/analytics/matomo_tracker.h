#pragma once
// Page views for a Matomo endpoint (HTTP tracking API). Every failure is swallowed: analytics must
// never disturb the user.
#include <string>

#include "platform/core/task.h"

namespace korvel {

class MatomoTracker {
 public:
  static MatomoTracker& instance();

  // `endpoint` is the full tracking URL ("https://host/matomo.php"). Throws when it is unusable; the
  // caller ignores that and the tracker stays off.
  void initialize(std::string endpoint, std::string siteId);
  bool initialized() const { return !_endpoint.empty(); }

  // Sends one page view, not awaited; nothing happens before initialize().
  void trackPageView(const std::string& pageUrl, const std::string& title);
  // The same, awaited, for callers that want to know it went out.
  Task<void> sendPageView(std::string pageUrl, std::string title);

  const std::string& visitorId() const { return _visitorId; }

 private:
  MatomoTracker();
  std::string _endpoint;
  std::string _siteId;
  std::string _visitorId;
};

}  // namespace korvel
