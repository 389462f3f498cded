#include "app/features/library/manifest_fetch.h"

#include <glib.h>

#include <memory>
#include <optional>
#include <stdexcept>

#include "platform/json/json_document.h"

namespace korvel {

namespace {

// Whichever comes first, the answer or the time limit, resumes the waiter; the other is ignored.
struct Race {
  bool done = false;
  bool timedOut = false;
  guint timer = 0;
  std::coroutine_handle<> waiter;
  std::optional<HttpResponse> response;
  std::exception_ptr error;

  void finish() {
    done = true;
    if (waiter) std::exchange(waiter, {}).resume();
  }
};

Task<void> runRequest(HttpClient& http, HttpRequest request, std::shared_ptr<Race> race) {
  std::optional<HttpResponse> response;
  std::exception_ptr error;
  try {
    response = co_await http.send(std::move(request));
  } catch (...) {
    error = std::current_exception();
  }
  if (race->done) co_return;
  if (race->timer) g_source_remove(std::exchange(race->timer, 0u));
  race->response = std::move(response);
  race->error = error;
  race->finish();
}

struct RaceAwaiter {
  std::shared_ptr<Race> race;
  bool await_ready() const noexcept { return race->done; }
  void await_suspend(std::coroutine_handle<> h) { race->waiter = h; }
  void await_resume() const noexcept {}
};

}  // namespace

Task<HttpResponse> getWithTimeout(HttpClient& http, std::string url, unsigned timeoutMs) {
  auto race = std::make_shared<Race>();
  HttpRequest request;
  request.url = url;
  race->timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, timeoutMs,
      +[](gpointer p) -> gboolean {
        auto& r = **static_cast<std::shared_ptr<Race>*>(p);
        r.timer = 0;
        if (!r.done) {
          r.timedOut = true;
          r.finish();
        }
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<Race>(race), +[](gpointer p) { delete static_cast<std::shared_ptr<Race>*>(p); });
  spawn(runRequest(http, std::move(request), race));
  RaceAwaiter wait{race};
  co_await wait;
  if (race->timedOut) throw HttpError("No answer within " + std::to_string(timeoutMs / 1000) + " seconds");
  if (race->error) std::rethrow_exception(race->error);
  co_return std::move(*race->response);
}

Task<StremioManifest> fetchManifest(HttpClient& http, std::string url, unsigned timeoutMs) {
  HttpResponse response = co_await getWithTimeout(http, url, timeoutMs);
  if (response.status != 200) throw std::runtime_error("Failed to fetch addon manifest");
  co_return StremioManifest::fromJson(parseJsonObject(response.text("utf-8")));
}

}  // namespace korvel
