#pragma once
// Fetching an add-on's manifest for the catalog screens: one plain GET, answered within a time
// limit (an add-on that never answers must not leave a screen waiting forever).
#include <string>

#include "app/features/connection/types/stremio_manifest.h"
#include "platform/core/cancel_scope.h"
#include "platform/core/task.h"
#include "platform/http/http_client.h"

namespace korvel {

inline constexpr unsigned kManifestTimeoutMs = 20000;

// The whole exchange within `timeoutMs`, aborted when `cancel` is; an HttpError otherwise.
Task<HttpResponse> getWithTimeout(HttpClient& http, std::string url, unsigned timeoutMs, CancelScope::Token cancel = {},
                                  size_t maxBodyBytes = 64u << 20);

// A transport failure, an answer other than 200 ("Failed to fetch addon manifest"), no answer
// within `timeoutMs`, or a body that is not a manifest all fail.
Task<StremioManifest> fetchManifest(HttpClient& http, std::string url, unsigned timeoutMs = kManifestTimeoutMs,
                                    CancelScope::Token cancel = {});

}  // namespace korvel
