/*
 * Sends an action and its document text to a chat completions endpoint and hands the streamed
 * answer on piece by piece. The download writes into a small GIO stream, whose function feeds an
 * SseReader; the reader passes each event to a JSON handler, and the text found there goes through
 * deliver, which counts it against the cap. These callbacks record errors, caps and the end of the
 * answer in one shared state, and answer() turns that state into exceptions once the transfer is
 * over.
 */
#include "app/features/assistant/chat_completions_source.h"

#include <gio/gio.h>

#include <nlohmann/json.hpp>

#include "app/features/assistant/sse_reader.h"

namespace korvel {
namespace {

// An output stream that hands every write to a function, on the main loop (never on a thread).
struct KorvelCallbackStream {
  // Must stay the first member: GObject casts the same pointer between this type and its parent.
  GOutputStream parent;
  // An owned pointer, because GObject allocates the instance as raw zeroed memory and runs no C++
  // constructor or destructor on it.
  std::function<void(const char*, size_t)>* fn;
};
struct KorvelCallbackStreamClass {
  GOutputStreamClass parent_class;
};
// The macro declares korvel_callback_stream_init and korvel_callback_stream_class_init and defines
// the parent class pointer used in finalize, so those names must match the ones here.
G_DEFINE_TYPE(KorvelCallbackStream, korvel_callback_stream, G_TYPE_OUTPUT_STREAM)

gssize callbackWrite(GOutputStream* s, const void* buf, gsize n, GCancellable*, GError**) {
  auto* self = reinterpret_cast<KorvelCallbackStream*>(s);
  if (self->fn) (*self->fn)(static_cast<const char*>(buf), n);
  // Reports all bytes as taken even if the function ignored them; a smaller count would make the
  // writer offer the rest again.
  return static_cast<gssize>(n);
}
// Writes at once on the calling thread, where GIO's default could move a blocking write to a
// worker thread. The GTask then delivers the result to the callback through the main loop.
void callbackWriteAsync(GOutputStream* s, const void* buf, gsize n, int, GCancellable* c, GAsyncReadyCallback cb,
                        gpointer data) {
  GTask* task = g_task_new(s, c, cb, data);
  g_task_return_int(task, callbackWrite(s, buf, n, c, nullptr));
  g_object_unref(task);
}
gssize callbackWriteFinish(GOutputStream*, GAsyncResult* r, GError** error) {
  return g_task_propagate_int(G_TASK(r), error);
}
void callbackFinalize(GObject* o) {
  // Frees the function and with it the shared state it captured. The parent's finalize must still
  // run afterwards.
  delete reinterpret_cast<KorvelCallbackStream*>(o)->fn;
  G_OBJECT_CLASS(korvel_callback_stream_parent_class)->finalize(o);
}
void korvel_callback_stream_class_init(KorvelCallbackStreamClass* k) {
  G_OUTPUT_STREAM_CLASS(k)->write_fn = callbackWrite;
  G_OUTPUT_STREAM_CLASS(k)->write_async = callbackWriteAsync;
  G_OUTPUT_STREAM_CLASS(k)->write_finish = callbackWriteFinish;
  G_OBJECT_CLASS(k)->finalize = callbackFinalize;
}
void korvel_callback_stream_init(KorvelCallbackStream* s) { s->fn = nullptr; }

GOutputStream* callbackStream(std::function<void(const char*, size_t)> fn) {
  auto* s = static_cast<KorvelCallbackStream*>(g_object_new(korvel_callback_stream_get_type(), nullptr));
  s->fn = new std::function<void(const char*, size_t)>(std::move(fn));
  return G_OUTPUT_STREAM(s);
}

// 240000 → "240,000".
std::string groupedNumber(size_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three. For 240000 that is at i = 3;
    // at i = 0 six are left, and the first test prevents a leading comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

// A null client means the shared one. A client passed in is not owned and must outlive this
// source.
ChatCompletionsSource::ChatCompletionsSource(ChatCompletionsSettings settings, HttpClient* http)
    : _settings(std::move(settings)), _http(http ? http : &HttpClient::shared()) {}

std::string ChatCompletionsSource::setupHint() const {
  return "Set up the assistant in Settings";
}

std::string ChatCompletionsSource::body(const AnswerRequest& r, const std::string& model) {
  std::string instruction = r.title;
  if (!r.description.empty()) instruction += "\n\n" + r.description;
  // The "---" line is the separator AnswerChunks cuts the answer at, so the two must change
  // together.
  instruction +=
      "\n\nAnswer in markdown. Separate independent sections of the answer with a line holding only ---.";
  nlohmann::json body = {
      {"model", model},
      {"stream", true},
      {"messages",
       nlohmann::json::array({{{"role", "system"}, {"content", instruction}},
                              {{"role", "user"}, {"content", "Document: " + r.documentTitle + "\n\n" + r.text}}})}};
  // Invalid UTF-8 in the document text is replaced; with the default handler dump() would throw.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Task<void> ChatCompletionsSource::answer(AnswerRequest request, std::function<void(const std::string&)> onText,
                                         CancelScope::Token token) {
  if (!configured()) throw std::runtime_error(setupHint());
  struct Shared {
    std::string error;
    std::string capped;  // why the answer was stopped early
    size_t characters = 0;
    // Set by the "[DONE]" event, while finished is set by a finish_reason. Either one proves that
    // the answer reached its end.
    bool done = false;
    bool finished = false;
  };
  auto shared = std::make_shared<Shared>();
  // Cancelled when a cap is hit, so the transfer ends there; the caller's token still ends it too.
  auto inner = std::make_shared<CancelScope>(token);
  const size_t cap = _settings.maxCharacters;
  // Counts Unicode characters, not bytes. With a cap of 10 and 8 already delivered, a piece of 5
  // has room for 2: those are passed on, the count becomes 10 and the transfer is cancelled.
  auto deliver = [onText, shared, inner, cap](const std::string& text) {
    glong n = g_utf8_strlen(text.c_str(), glong(text.size()));
    if (shared->characters + size_t(n) <= cap) {
      shared->characters += size_t(n);
      onText(text);
      return;
    }
    size_t room = cap - shared->characters;
    // Turns the character count into a byte position, so the cut never splits a multibyte
    // character.
    const char* end = g_utf8_offset_to_pointer(text.c_str(), glong(room));
    if (room > 0) onText(text.substr(0, size_t(end - text.c_str())));
    shared->characters = cap;
    shared->capped = "The answer was stopped at " + groupedNumber(cap) + " characters.";
    inner->cancel();
  };
  auto reader = std::make_shared<SseReader>([deliver, shared](const std::string& data) {
    // One network read can hold several events, so some may still come after the end or a cap;
    // they are dropped.
    if (shared->done || !shared->capped.empty()) return;
    if (data == "[DONE]") {
      shared->done = true;
      return;
    }
    // Parsing without exceptions: a malformed event is skipped and the answer goes on.
    auto j = nlohmann::json::parse(data, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return;
    if (auto e = j.find("error"); e != j.end()) {
      // Keeps the endpoint's message, or the whole error value as JSON text when there is none. It
      // is thrown after the transfer ends.
      shared->error = e->is_object() && e->contains("message") && (*e)["message"].is_string()
                          ? (*e)["message"].get<std::string>()
                          : e->dump();
      return;
    }
    auto choices = j.find("choices");
    if (choices == j.end() || !choices->is_array() || choices->empty()) return;
    const auto& c = (*choices)[0];
    // The field is null or absent until the model stops. The delta is still read afterwards, as
    // the same event may carry text.
    if (auto f = c.find("finish_reason"); f != c.end() && f->is_string()) shared->finished = true;
    auto delta = c.find("delta");
    if (delta != c.end() && delta->is_object()) {
      auto content = delta->find("content");
      if (content != delta->end() && content->is_string() && !content->get<std::string>().empty())
        deliver(content->get<std::string>());
    }
  });
  HttpRequest http;
  http.method = "POST";
  http.url = _settings.endpoint;
  http.body = HttpBody::json(body(request, _settings.model));
  http.headers = {{"Accept", "text/event-stream"}};
  if (!_settings.apiKey.empty()) http.headers.push_back({"Authorization", "Bearer " + _settings.apiKey});
  http.cancel = inner->token();
  HttpLimits limits;
  limits.inactivityMs = 120000;  // a model may think for a while before its first word
  http.limits = limits;
  DownloadTarget target;
  target.open = [reader, shared, inner](const DownloadStart&) {
    return callbackStream([reader, shared, inner](const char* bytes, size_t n) {
      // Bytes can still arrive between the cancel and the end of the transfer.
      if (!shared->capped.empty()) return;
      reader->feed(bytes, n);
      if (reader->overflowed() && shared->capped.empty()) {
        shared->capped = "The answer was stopped: the assistant sent a line longer than 1 MiB.";
        inner->cancel();
      }
    });
  };
  DownloadResult result;
  try {
    result = co_await _http->download(std::move(http), std::move(target));
  } catch (const std::exception& e) {
    // Our own stop for a cap reads as a cancellation; the caller's stop stays one.
    if (!shared->capped.empty() && !token.cancelled()) throw AnswerCapped(shared->capped);
    throw;
  }
  // The transfer may have completed before the cancel took effect, so a cap is checked on the
  // normal path too.
  if (!shared->capped.empty()) throw AnswerCapped(shared->capped);
  // Checked before the stream's content, because an error reply need not contain events and would
  // otherwise read as an answer that broke off.
  if (result.status != 200 && result.status != 206) throw AnswerStatusError(result.status, result.reason);
  // Comes before the last two checks, which read what the event handler has recorded.
  reader->finish();
  if (!shared->error.empty()) throw std::runtime_error("The assistant failed: " + shared->error);
  // A connection can close normally halfway through an answer. The text already handed on stays
  // with the caller; this tells it that the rest never came.
  if (!shared->done && !shared->finished) throw std::runtime_error("The answer broke off before its end");
}

}  // namespace korvel
