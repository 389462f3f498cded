#pragma once
// What the settings tab's screens are given by the route table.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/features/settings/sign_out.h"
#include "app/features/watch_history/base_watch_history.h"
#include "platform/backend/pocketbase_client.h"
#include "platform/core/task.h"

namespace korvel {

class SecretStore;

struct AccountServices {
  PocketBaseClient* pb = nullptr;  // the engine's client; lives for the process
  SecretStore* secrets = nullptr;  // the session's secret store (the assistant's key)
  std::shared_ptr<BaseWatchHistory> watchHistory;
  // One image file picked by the user (limited to the avatar types), or nothing.
  std::function<Task<std::optional<std::string>>()> pickImage;
  unsigned signOutPushLimitMs = kSignOutPushLimitMs;
};

}  // namespace korvel
