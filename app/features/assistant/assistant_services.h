#pragma once
// What the assistant screens need from outside, handed in by whoever opens them.
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/features/assistant/ai_action.h"
#include "app/features/assistant/answer_source.h"
#include "platform/core/cancel_scope.h"
#include "platform/core/task.h"

namespace korvel {

class PocketBaseClient;

struct AssistantServices {
  std::function<Task<std::vector<AiAction>>(CancelScope::Token)> listActions;
  std::function<Task<nlohmann::json>(nlohmann::json body, CancelScope::Token)> saveResponse;
  std::function<std::string()> userId;
  std::shared_ptr<AnswerSource> answers;
  std::function<void(const std::string&)> openUrl;  // already checked against the link rule
  // Opens the "Assistant" settings screen (offered while no endpoint is set up).
  std::function<void()> openSetup;
  size_t budget = 60000;  // characters of page text per action

  // Over a backend client ("ai_action" page 1 of 100; "saved_responses" create).
  static AssistantServices over(PocketBaseClient& pb, std::shared_ptr<AnswerSource> answers);
  // The running program's: its backend client, and the answer source the user's settings name
  // (config.assistant, the build's or environment's endpoint and model as defaults; the API key
  // from the secret store).
  static Task<std::shared_ptr<AnswerSource>> answerSourceFromSettings();
};

}  // namespace korvel
