// korvel-chat-stand-in: the chat-completions stand-in on a loopback port, for the dev stack, so
// the document assistant streams an answer without any model server.
#include <glib-unix.h>

#include <clocale>
#include <cstdlib>
#include <iostream>
#include <string>

#include "peers/chat_stand_in/chat_stand_in.h"

namespace {
gboolean quit(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}
}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C.UTF-8");
  unsigned port = 0;
  unsigned delayMs = 40;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Moves i on to the value, so the loop does not take it for an option.
    auto value = [&]() -> long {
      if (i + 1 >= argc) {
        std::cerr << "korvel-chat-stand-in: " << arg << " needs a value\n";
        std::exit(2);
      }
      char* end = nullptr;
      long v = std::strtol(argv[++i], &end, 10);
      // Trailing characters are refused, as in "80x". The port's range bounds the delay too.
      if (!end || *end || v < 0 || v > 65535) {
        std::cerr << "korvel-chat-stand-in: " << arg << " needs a number from 0 to 65535\n";
        std::exit(2);
      }
      return v;
    };
    if (arg == "--port") port = unsigned(value());
    else if (arg == "--piece-delay-ms") delayMs = unsigned(value());
    else {
      std::cerr << "usage: korvel-chat-stand-in [--port N] [--piece-delay-ms MS]\n"
                   "  Streams a scripted markdown answer at POST /v1/chat/completions on 127.0.0.1.\n";
      return arg == "--help" ? 0 : 2;
    }
  }
  try {
    korvel::peers::ChatStandIn chat(port);
    // A short answer in sections, a few words a piece, so a streaming answer can be watched.
    chat.setScript({"## Summary\n\n", "This document ", "is a local demo. ", "The answer streams in ", "as it is written.\n\n",
                    "---\n\n", "## Key points\n\n", "- The assistant ", "reads the chosen pages\n", "- Each section ",
                    "can be kept or deleted\n", "- **Stop** ends an answer early\n\n", "---\n\n", "## Next steps\n\n",
                    "Point the Assistant screen in Settings at a real chat-completions endpoint ",
                    "to get real answers.\n"});
    // The 16 pieces and two closing frames take 18 ticks, about 0.7 seconds at the default 40 ms.
    chat.setPieceDelayMs(delayMs);
    // Flushed before the loop blocks, so a parent reading a pipe learns the port, which is known
    // only now if 0 was asked for.
    std::cout << "korvel-chat-stand-in listening on " << chat.baseUrl() << std::endl;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_unix_signal_add(SIGTERM, quit, loop);
    g_unix_signal_add(SIGINT, quit, loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
  } catch (const std::exception& e) {
    std::cerr << "korvel-chat-stand-in: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
