#pragma once
// The "Assistant" screen's state: the chat-completions endpoint and model, kept in the user's
// record under "config"."assistant" (so they follow the user), the API key in the secret store
// (never shown, cleared with the session at sign-out), and "Test": one tiny request whose answer
// or failure is put in plain words. The build's (or the environment's) endpoint and model are the
// defaults while the record has none.
#include <sigc++/sigc++.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

#include "app/features/assistant/chat_completions_source.h"
#include "platform/core/alive.h"
#include "platform/core/cancel_scope.h"
#include "platform/core/task.h"

namespace korvel {

class PocketBaseClient;
class SecretStore;
class HttpClient;

inline constexpr const char* kAssistantKeySecret = "assistant_api_key";

struct AssistantSetup {
  std::string endpoint;
  std::string model;
  bool operator==(const AssistantSetup&) const = default;
};

// The setup a user record holds, each field falling back to `defaults` when absent or not text.
AssistantSetup assistantSetupOf(const nlohmann::json& userRecord, const AssistantSetup& defaults);

// The answer source for the setup and the stored key (none stored: no Authorization header).
Task<ChatCompletionsSettings> assistantSettings(const AssistantSetup& setup, SecretStore* secrets);

class AssistantSettingsState {
 public:
  struct Options {
    SecretStore* secrets = nullptr;
    HttpClient* http = nullptr;  // for Test; null: the shared client
    AssistantSetup defaults;
  };
  AssistantSettingsState(PocketBaseClient& pb, Options options);
  // With the build's (or environment's) endpoint and model as the defaults.
  static std::unique_ptr<AssistantSettingsState> withConfigDefaults(PocketBaseClient& pb, SecretStore* secrets);
  ~AssistantSettingsState();

  // Reads whether a key is stored.
  void start();

  const AssistantSetup& setup() const { return _setup; }
  bool hasKey() const { return _hasKey; }
  bool saving() const { return _saving; }
  bool testing() const { return _testing; }
  // The last Test's answer or failure, in plain words; empty before any.
  const std::string& testResult() const { return _testResult; }
  bool testPassed() const { return _testPassed; }

  // Writes endpoint and model to the record (every other key of "config" kept) and, when `key`
  // is given, the key to the secret store ("" removes it).
  Task<void> save(AssistantSetup setup, std::optional<std::string> key);
  // One tiny request with these values (the stored key when `key` is not given).
  Task<void> test(AssistantSetup setup, std::optional<std::string> key);

  sigc::signal<void()>& signalChanged() { return _changed; }
  // "Assistant settings saved", or why not.
  sigc::signal<void(std::string, bool)>& signalMessage() { return _message; }

  // Plain words for a failed Test.
  static std::string testFailureText(std::exception_ptr error, const std::string& endpoint);

 private:
  PocketBaseClient& _pb;
  Options _options;
  AssistantSetup _setup;
  bool _hasKey = false;
  bool _saving = false;
  bool _testing = false;
  bool _testPassed = false;
  std::string _testResult;
  sigc::signal<void()> _changed;
  sigc::signal<void(std::string, bool)> _message;
  Alive _alive;
  CancelScope _scope;
};

}  // namespace korvel
