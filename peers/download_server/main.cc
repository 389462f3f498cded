// korvel-download-server: the download test server as a program of its own, for benchmarks and
// crash tests that need the server outside the process they measure or kill.
#include <glib.h>

#include <cstdio>

#include "peers/download_server/download_server.h"

int main(int argc, char** argv) {
  int port = 0;
  // 64 << 20 is 67108864 bytes, or 64 MiB.
  gint64 size = 64 << 20;
  int dropEvery = 0;
  GOptionEntry entries[] = {
      {"port", 0, 0, G_OPTION_ARG_INT, &port, "Port on 127.0.0.1 (0 takes a free one)", "N"},
      {"size", 0, 0, G_OPTION_ARG_INT64, &size, "Bytes of /file.bin", "BYTES"},
      {"drop-every", 0, 0, G_OPTION_ARG_INT, &dropEvery, "Close each answer after this many bytes", "BYTES"},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };
  GOptionContext* ctx = g_option_context_new("- a loopback file server with ranges");
  g_option_context_add_main_entries(ctx, entries, nullptr);
  GError* error = nullptr;
  // A port or size out of range leaves error null, so those cases get the general text below.
  if (!g_option_context_parse(ctx, &argc, &argv, &error) || port < 0 || port > 65535 || size <= 0) {
    std::fprintf(stderr, "korvel-download-server: %s\n", error ? error->message : "bad arguments");
    g_clear_error(&error);
    g_option_context_free(ctx);
    return 2;
  }
  g_option_context_free(ctx);
  korvel::peers::DownloadServer server{static_cast<unsigned>(port)};
  korvel::peers::ServedFile file;
  // The body is generated chunk by chunk, so a large size is not held in memory. Its bytes equal
  // DownloadServer::pattern(size, 1), because a path starts at version 1 and nothing here changes
  // it.
  file.patternSize = size;
  // With 0, the default, or a negative number no answer is cut.
  file.dropEvery = dropEvery;
  file.chunkSize = 256 * 1024;
  server.serve("/file.bin", file);
  std::printf("korvel-download-server listening on %s\n", server.url("").c_str());
  std::fflush(stdout);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // Nothing in this program quits the loop, so the server runs until the process is killed.
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}
