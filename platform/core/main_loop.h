#pragma once
// The one way to hand work to the main loop from anywhere.
#include <functional>

namespace korvel {

// Runs `fn` on the default main context's loop soon, never on the calling thread.
void postToMainLoop(std::function<void()> fn);

}  // namespace korvel
