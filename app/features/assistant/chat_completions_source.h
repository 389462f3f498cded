#pragma once
// Answers from an OpenAI-compatible chat-completions endpoint (local model servers and hosted
// services speak it), streamed as server-sent events. The key goes in the Authorization header
// only; it is never logged.
#include <string>

#include "app/features/assistant/answer_source.h"
#include "platform/http/http_client.h"

namespace korvel {

struct ChatCompletionsSettings {
  std::string endpoint;  // the full URL, for example http://127.0.0.1:8080/v1/chat/completions
  std::string model;
  std::string apiKey;    // may be empty for local servers
  size_t maxCharacters = 240000;  // an answer ends, with AnswerCapped, once it is this long
};

class ChatCompletionsSource : public AnswerSource {
 public:
  static constexpr size_t kMaxAnswerCharacters = 240000;

  explicit ChatCompletionsSource(ChatCompletionsSettings settings, HttpClient* http = nullptr);
  bool configured() const override { return !_settings.endpoint.empty(); }
  std::string setupHint() const override;
  Task<void> answer(AnswerRequest request, std::function<void(const std::string&)> onText,
                    CancelScope::Token token) override;

  // The request body sent for `request` (exposed for the peer tests).
  static std::string body(const AnswerRequest& request, const std::string& model);

 private:
  ChatCompletionsSettings _settings;
  HttpClient* _http;
};

}  // namespace korvel
