/*
 * Loads, saves and tries out the assistant's endpoint, model and API key. Endpoint and model live
 * in the user record's config on the backend, laid over defaults, while the key is kept in the
 * secret store. start() finds out whether a key exists; save() and test() take their values from
 * the caller, and each ignores a call while its previous one is running. After a wait, these
 * coroutines check the lifetime watch before changing the state, and a cancelled request ends them
 * without touching the object.
 */
#include "app/features/settings/assistant_settings_state.h"

#include "app/config.h"
#include "app/utils/playback_config.h"
#include "platform/backend/client_exception.h"
#include "platform/backend/failure_message.h"
#include "platform/backend/pocketbase_client.h"
#include "platform/core/log.h"
#include "platform/http/web_url.h"
#include "platform/storage/secret_store.h"

namespace korvel {

using nlohmann::json;

// Each field falls back on its own: a config holding only a model keeps the default endpoint. An
// empty string is still a string and replaces the default, so an endpoint saved as empty stays
// empty.
AssistantSetup assistantSetupOf(const json& userRecord, const AssistantSetup& defaults) {
  AssistantSetup out = defaults;
  json config = userConfigOf(userRecord);
  auto it = config.find("assistant");
  if (it == config.end() || !it->is_object()) return out;
  if (auto e = it->find("endpoint"); e != it->end() && e->is_string()) out.endpoint = e->get<std::string>();
  if (auto m = it->find("model"); m != it->end() && m->is_string()) out.model = m->get<std::string>();
  return out;
}

// Looks up the key only when there is an endpoint. With no store, no key or a failed read, apiKey
// stays empty and the caller still gets usable endpoint and model values.
Task<ChatCompletionsSettings> assistantSettings(const AssistantSetup& setup, SecretStore* secrets) {
  ChatCompletionsSettings settings{setup.endpoint, setup.model, {}};
  if (!settings.endpoint.empty() && secrets) {
    try {
      if (auto key = co_await secrets->lookup(kAssistantKeySecret)) settings.apiKey = *key;
    } catch (const std::exception& e) {
      log(std::string("assistant: the key could not be read: ") + e.what());  // a local server may need none
    }
  }
  co_return settings;
}

AssistantSettingsState::AssistantSettingsState(PocketBaseClient& pb, Options options)
    : _pb(pb), _options(std::move(options)) {
  // Taken from the record already held, so the setup is there before any request is made.
  _setup = assistantSetupOf(_pb.authStore().record(), _options.defaults);
}

std::unique_ptr<AssistantSettingsState> AssistantSettingsState::withConfigDefaults(PocketBaseClient& pb,
                                                                                SecretStore* secrets) {
  Options options;
  options.secrets = secrets;
  options.defaults = {config::assistantEndpoint(), config::assistantModel()};
  return std::make_unique<AssistantSettingsState>(pb, options);
}

AssistantSettingsState::~AssistantSettingsState() {
  // Killed before the cancel, so a coroutine that the cancel resumes at once already finds its
  // watch false.
  _alive.kill();
  _scope.cancel();
}

void AssistantSettingsState::start() {
  if (!_options.secrets) return;
  // The lambda takes parameters instead of captures: the closure is gone when start() returns,
  // while parameters are kept in the coroutine's own frame across the wait.
  auto read = [](AssistantSettingsState* self, Alive::Watch watch, SecretStore* secrets) -> Task<void> {
    bool has = false;
    try {
      auto key = co_await secrets->lookup(kAssistantKeySecret);
      // An empty stored key counts as none, as it does in save().
      has = key && !key->empty();
    } catch (const std::exception& e) {
      log(std::string("assistant: the key could not be read: ") + e.what());
    }
    if (!watch) co_return;
    self->_hasKey = has;
    self->_changed.emit();
  };
  spawn(read(this, _alive.watch(), _options.secrets));
}

// Without a key the stored one is left alone; an empty key overwrites it and counts as having
// none. _setup changes only on success, so after a failure it still holds the earlier values.
Task<void> AssistantSettingsState::save(AssistantSetup setup, std::optional<std::string> key) {
  if (_saving) co_return;
  auto watch = _alive.watch();
  _saving = true;
  _changed.emit();
  std::optional<std::string> failure;
  try {
    // Thrown inside the try, so it is reported the same way as a failed request. An empty endpoint
    // is accepted.
    if (!setup.endpoint.empty() && !isWebUrl(setup.endpoint))
      throw std::runtime_error("The endpoint must be an http:// or https:// address.");
    const json& user = _pb.authStore().record();
    if (!user.is_object() || !user.contains("id") || !user["id"].is_string())
      throw std::runtime_error("User not authenticated");
    // Copied before the first wait, because user refers into the auth store, whose record may be
    // replaced in the meantime.
    std::string id = user["id"].get<std::string>();
    // Merged into the record as the backend holds it now: another device may have changed it.
    json fresh = co_await _pb.collection("users", _scope.token()).getOne(id);
    json config = userConfigOf(fresh);
    // The update sends the whole config, so the other entries just read go back together with the
    // new assistant entry.
    config["assistant"] = {{"endpoint", setup.endpoint}, {"model", setup.model}};
    co_await _pb.collection("users", _scope.token()).update(id, json{{"config", config}});
    // Stored after the record update, so a failed update leaves the old key in place.
    if (key && _options.secrets) co_await _options.secrets->store(kAssistantKeySecret, *key);
  } catch (const OperationCancelled&) {
    // The destructor cancels the scope, so the members may already be gone and nothing is reset or
    // emitted here.
    co_return;
  } catch (const ClientException&) {
    failure = failureMessage(std::current_exception());
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!watch) co_return;
  _saving = false;
  if (!failure) {
    _setup = setup;
    if (key) _hasKey = !key->empty();
  }
  _message.emit(failure ? "Could not save: " + *failure : "Assistant settings saved", failure.has_value());
  _changed.emit();
}

// Rethrows the stored exception to choose the text by its type. A 401 gives "The endpoint refused
// the API key (401). Check the key."; a status outside the branches, such as 418, gets the
// exception's own text and a period.
std::string AssistantSettingsState::testFailureText(std::exception_ptr error, const std::string& endpoint) {
  try {
    std::rethrow_exception(error);
  } catch (const AnswerStatusError& e) {
    int s = e.status();
    std::string code = " (" + std::to_string(s) + ")";
    if (s == 401 || s == 403) return "The endpoint refused the API key" + code + ". Check the key.";
    if (s == 404) return "There is no chat-completions endpoint at that address" + code + ". Check the URL.";
    if (s == 400 || s == 422) return "The endpoint refused the request" + code + ". Check the model name.";
    if (s == 429) return "The endpoint is busy or over its quota" + code + ". Try again later.";
    if (s >= 500) return "The endpoint had a problem of its own" + code + ". Try again later.";
    return std::string(e.what()) + ".";
  } catch (const HttpError&) {
    return failureMessage(error, hostOfUrl(endpoint));
  } catch (const std::exception& e) {
    return e.what();
  }
}

Task<void> AssistantSettingsState::test(AssistantSetup setup, std::optional<std::string> key) {
  if (_testing) co_return;
  auto watch = _alive.watch();
  _testing = true;
  _testResult.clear();
  _changed.emit();
  std::string result;
  bool passed = false;
  if (setup.endpoint.empty()) {
    result = "Enter the endpoint first.";
  } else if (!isWebUrl(setup.endpoint)) {
    result = "The endpoint must be an http:// or https:// address.";
  } else {
    ChatCompletionsSettings settings = co_await assistantSettings(setup, _options.secrets);
    if (!watch) co_return;
    // A key passed in wins over the stored one even when it is empty, so an endpoint can be tried
    // without a key before anything is saved.
    if (key) settings.apiKey = *key;
    ChatCompletionsSource source(settings, _options.http);
    auto answer = std::make_shared<std::string>();
    try {
      AnswerRequest request{"Reply with the single word OK.", "", "Connection test", "ping"};
      co_await source.answer(std::move(request), [answer](const std::string& piece) {
        // The size is tested before adding, so a piece is taken whole: 390 held plus 30 gives 420,
        // and later pieces are ignored.
        if (answer->size() < 400) *answer += piece;
      }, _scope.token());
      passed = true;
      std::string shown = answer->size() > 200 ? answer->substr(0, 200) + "…" : *answer;
      result = shown.empty() ? "The endpoint answered, with an empty reply." : "The endpoint answered: " + shown;
    } catch (const OperationCancelled&) {
      co_return;
    } catch (const AnswerCapped&) {
      // Running into the answer limit still proves that the endpoint replies, so it counts as a
      // pass.
      passed = true;
      result = "The endpoint answered (a long reply).";
    } catch (...) {
      if (!watch) co_return;
      result = testFailureText(std::current_exception(), setup.endpoint);
    }
  }
  if (!watch) co_return;
  // Cleared before the signal, so a listener sees the finished state and can start another test.
  _testing = false;
  _testPassed = passed;
  _testResult = result;
  _changed.emit();
}

}  // namespace korvel
