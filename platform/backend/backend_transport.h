#pragma once
// The backend's requests, each under time limits: a backend that accepts and never answers, or
// drips a byte now and then, must not hold a sign-in, the start-up restore or a push forever.
// A limit that runs out ends the request with HttpError("… timed out …", cancelled = false).
#include <gio/gio.h>

#include "platform/core/task.h"
#include "platform/http/http_client.h"

namespace korvel {

struct BackendLimits {
  unsigned connectMs = 10000;     // until the request is on the wire
  unsigned inactivityMs = 30000;  // no byte either way for this long
  unsigned replyMs = 60000;       // the whole exchange, however steadily it drips
};

class BackendTransport {
 public:
  explicit BackendTransport(BackendLimits limits = {});
  ~BackendTransport();
  BackendTransport(const BackendTransport&) = delete;
  BackendTransport& operator=(const BackendTransport&) = delete;

  // `cancellable` (borrowed, may be null) aborts the request: HttpError with cancelled() true.
  // A `repeatable` request may go out on an idle kept-alive connection (and be sent again if
  // that connection turns out closed); others always get a fresh connection.
  Task<HttpResponse> send(HttpRequest request, bool repeatable, GCancellable* cancellable = nullptr);

  const BackendLimits& limits() const { return _limits; }

 private:
  BackendLimits _limits;
  SoupSession* _session;
};

}  // namespace korvel
