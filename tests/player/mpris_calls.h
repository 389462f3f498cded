/*
 * Calls a D-Bus method by running the gdbus tool as a child process and returns the text it
 * printed. The wait for the child pumps the main loop, so the object under test can answer from
 * the same thread.
 */
#pragma once
// gdbus calls on the player's media-control object, made from a test whose own loop answers them.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/player/mpris_service.h"
#include "tests/support/ui_harness.h"

namespace korvel::test {

// Runs gdbus without blocking the loop that must answer it; its output, or "error: ..." text.
inline std::string gdbus(std::vector<std::string> args) {
  args.insert(args.begin(), {"gdbus", "call", "--session", "--dest", player::MprisService::kBusName, "--object-path",
                             "/org/mpris/MediaPlayer2"});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  GPid pid = 0;
  gint out = -1, err = -1;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib would reap the child itself, and the child watch below
  // could not collect its exit status.
  if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                                nullptr, nullptr, &pid, nullptr, &out, &err, nullptr))
    return "error: gdbus did not start";
  struct Done {
    bool exited = false;
    int status = 0;
  } done;
  g_child_watch_add(pid, [](GPid p, gint status, gpointer d) {
    auto* x = static_cast<Done*>(d);
    x->exited = true;
    x->status = status;
    g_spawn_close_pid(p);
  }, &done);
  EXPECT_TRUE(pumpUntil([&] { return done.exited; }, 20000));
  auto readAll = [](int fd) {
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    close(fd);
    return text;
  };
  // Both pipes are read once the child is gone, so read() meets the end of the file.
  std::string o = readAll(out), e = readAll(err);
  return g_spawn_check_wait_status(done.status, nullptr) ? o : "error: " + e;
}

// The value comes back in GVariant text with the line end kept, such as (<'Playing'>,) for a
// string.
inline std::string property(const char* interface, const char* name) {
  return gdbus({"--method", "org.freedesktop.DBus.Properties.Get", interface, name});
}

}  // namespace korvel::test
