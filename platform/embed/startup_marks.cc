/*
 * Reads the switch once, at the first mark, and flushes each line so a piped reader gets it
 * promptly.
 */
#include "platform/embed/startup_marks.h"

#include <glib.h>

#include <cstdio>

namespace korvel::embed {

void startupMark(const char* step) {
  static const bool on = g_strcmp0(g_getenv("KORVEL_STARTUP_MARKS"), "1") == 0;
  if (!on) return;
  std::printf("mark %s %lld\n", step, static_cast<long long>(g_get_monotonic_time()));
  std::fflush(stdout);
}

}  // namespace korvel::embed
