/*
 * Connects the assistant screens to the backend and builds the answer source from the user's
 * settings. The functions set by over hold the client by reference, so it must outlive every copy
 * of the services; openUrl and openSetup stay empty until the caller sets them. The answer source
 * is made separately and passed in.
 */
#include "app/features/assistant/assistant_services.h"

#include <stdexcept>

#include "app/config.h"
#include "app/engine/app_engine.h"
#include "app/features/assistant/chat_completions_source.h"
#include "app/features/settings/assistant_settings_state.h"
#include "platform/backend/pocketbase_client.h"
#include "platform/backend/record_limits.h"
#include "platform/storage/secret_store.h"

namespace korvel {
namespace {
// The record service is taken by value so that the coroutine keeps it while suspended; the
// caller's temporary is gone by then.
Task<std::vector<AiAction>> readActions(RecordService records, ListOptions options) {
  auto list = co_await records.getList(options);
  std::vector<AiAction> out;
  for (const auto& item : list.items) out.push_back(AiAction::fromJson(item));
  co_return out;
}
// The collection's own limit on "content" (backend/pb_schema.json), checked before the request.
Task<nlohmann::json> saveChecked(RecordService saved, nlohmann::json body) {
  constexpr size_t kContentMaxChars = 1000000;
  // A body without text under "content" passes unchecked and is left for the backend to judge.
  if (body.is_object() && body.contains("content") && body["content"].is_string())
    if (auto tooLong = textTooLong("answer", body["content"].get<std::string>(), kContentMaxChars))
      throw std::runtime_error(*tooLong + " Save a part of it instead.");
  co_return co_await saved.create(std::move(body));
}
}  // namespace

AssistantServices AssistantServices::over(PocketBaseClient& pb, std::shared_ptr<AnswerSource> answers) {
  AssistantServices s;
  s.listActions = [&pb](CancelScope::Token token) {
    ListOptions options;
    options.page = 1;
    // Only this first page is requested, so actions past the hundredth are not listed.
    options.perPage = 100;
    return readActions(pb.collection("ai_action", token), options);
  };
  s.saveResponse = [&pb](nlohmann::json body, CancelScope::Token token) {
    return saveChecked(pb.collection("saved_responses", token), std::move(body));
  };
  s.userId = [&pb]() -> std::string {
    // Read anew at each call, so a later sign-in or sign-out shows. The result is "" when the
    // record is not an object or has no text id.
    const auto& record = pb.authStore().record();
    auto it = record.is_object() ? record.find("id") : record.end();
    return record.is_object() && it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  s.answers = std::move(answers);
  s.budget = config::assistantBudget();
  return s;
}

Task<std::shared_ptr<AnswerSource>> AssistantServices::answerSourceFromSettings() {
  AssistantSetup defaults{config::assistantEndpoint(), config::assistantModel()};
  // Without an engine there is no user record or secret store to ask, so the defaults are used
  // with an empty API key.
  if (!AppEngine::initialized()) co_return std::make_shared<ChatCompletionsSource>(ChatCompletionsSettings{defaults.endpoint, defaults.model, {}});
  AppEngine& engine = AppEngine::instance();
  AssistantSetup setup = assistantSetupOf(engine.pb.authStore().record(), defaults);
  ChatCompletionsSettings settings = co_await assistantSettings(setup, engine.preferences().secrets());
  co_return std::make_shared<ChatCompletionsSource>(std::move(settings));
}

}  // namespace korvel
