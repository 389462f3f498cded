#pragma once
// The dev stack's seeder program as a child, as scripts/run-dev starts it: what it seeds and the
// announce URL of its tracker, read from what it prints.
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace korvel::test {

class SeederProcess {
 public:
  explicit SeederProcess(std::vector<std::string> args) { start(std::move(args)); }
  void start(std::vector<std::string> args) {
    std::vector<std::string> argv = {std::string(KORVEL_BUILD_DIR) + "/bin/korvel-torrent-seeder"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    int out = -1;
    GError* error = nullptr;
    // Its output comes back to us, never onto our own standard output.
    ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, raw.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                                         &_pid, nullptr, &out, nullptr, &error))
        << (error ? error->message : "");
    FILE* lines = fdopen(out, "r");
    char line[1024];
    while (fgets(line, sizeof line, lines)) {
      std::string l = line;
      if (!l.empty() && l.back() == '\n') l.pop_back();
      if (l.rfind("korvel-torrent-seeder: seeding ", 0) == 0) {
        std::string rest = l.substr(31);
        hash = rest.substr(0, rest.find(' '));
        fileName = rest.substr(rest.find(' ') + 1);
      }
      if (size_t at = l.find("listening on "); at != std::string::npos) {
        tracker = l.substr(at + 13) + "/announce";
        break;
      }
    }
    // The rest of its output is not read; it prints nothing more on its own.
    _out = lines;
    ASSERT_FALSE(hash.empty());
    ASSERT_FALSE(tracker.empty());
  }
  ~SeederProcess() {
    if (_pid) {
      kill(_pid, SIGTERM);
      waitpid(_pid, nullptr, 0);
      g_spawn_close_pid(_pid);
    }
    if (_out) fclose(_out);
  }
  SeederProcess(const SeederProcess&) = delete;
  SeederProcess& operator=(const SeederProcess&) = delete;

  std::string hash, fileName, tracker;

 private:
  GPid _pid = 0;
  FILE* _out = nullptr;
};

}  // namespace korvel::test
