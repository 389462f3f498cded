#pragma once
// What the stand-in app library recorded, for tests that load it in-process.
#include <string>
#include <vector>

#include "platform/embed/app_host.h"

struct RunnerTestAppRecord {
  int calls = 0;
  korvel::embed::AppHost* host = nullptr;
  std::vector<std::string> arguments;
  bool hadWindowAtEntry = false;
};

extern "C" RunnerTestAppRecord* runner_test_app_record();
