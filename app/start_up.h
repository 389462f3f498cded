#pragma once
// The start-up sequence run by the entry routine, exposed so tests can drive it with their own host.
// Free of GTK so the model may name it; callers that pass app options include app/korvel_app.h.
#include "app/engine/app_engine.h"
#include "platform/core/task.h"

namespace korvel {
namespace embed {
class AppHost;
}
class KorvelApp;
struct KorvelAppOptions;

Task<void> startUp(embed::AppHost* host, AppEngine::Options options);
Task<void> startUp(embed::AppHost* host, AppEngine::Options options, KorvelAppOptions appOptions);
KorvelApp* runningApp();
void tearDownForTesting();
}  // namespace korvel
