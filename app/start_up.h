#pragma once
// The start-up sequence run by the entry routine, exposed so tests can drive it with their own host.
#include "app/engine/app_engine.h"
#include "app/korvel_app.h"
#include "platform/embed/app_host.h"

namespace korvel {
Task<void> startUp(embed::AppHost* host, AppEngine::Options options, KorvelApp::Options appOptions = {});
KorvelApp* runningApp();
void tearDownForTesting();
}  // namespace korvel
