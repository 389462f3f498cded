/*
 * Sends a GET with bounded waiting, and on top of it reads an add-on's manifest.
 */
#include "app/features/library/manifest_fetch.h"

#include <stdexcept>

#include "platform/json/json_document.h"

namespace korvel {

Task<HttpResponse> getWithTimeout(HttpClient& http, std::string url, unsigned timeoutMs, CancelScope::Token cancel,
                                  size_t maxBodyBytes) {
  HttpRequest request;
  request.url = std::move(url);
  request.cancel = std::move(cancel);
  request.maxBodyBytes = maxBodyBytes;
  HttpLimits limits;
  limits.totalMs = timeoutMs;
  // A limit is only ever lowered: with a timeout of 5000 a larger default becomes 5000, while a
  // smaller one stays.
  limits.connectMs = std::min(limits.connectMs, timeoutMs);
  limits.inactivityMs = std::min(limits.inactivityMs, timeoutMs);
  request.limits = limits;
  try {
    co_return co_await http.send(std::move(request));
  } catch (const HttpError& e) {
    // 20000 reads as "20 seconds". The kind is passed on, so callers can still tell what failed.
    if (e.timedOut()) throw HttpError("No answer within " + std::to_string(timeoutMs / 1000) + " seconds", e.kind());
    throw;
  }
}

Task<StremioManifest> fetchManifest(HttpClient& http, std::string url, unsigned timeoutMs, CancelScope::Token cancel) {
  HttpResponse response = co_await getWithTimeout(http, std::move(url), timeoutMs, std::move(cancel));
  // Tested before parsing, so an error page gives this message and not a JSON error.
  if (response.status != 200) throw std::runtime_error("Failed to fetch addon manifest");
  co_return StremioManifest::fromJson(parseJsonObject(response.text()));
}

}  // namespace korvel
