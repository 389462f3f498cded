// Reliability: the downloader's process killed with SIGKILL at random points of a transfer, again
// and again; every restart continues, and the file ends byte-identical with its record complete.
#include <gtest/gtest.h>

#include <glib/gstdio.h>
#include <signal.h>
#include <sys/wait.h>

#include <random>

#include "tests/downloads/downloads_fixture.h"

using namespace korvel;
using namespace korvel::testing;
using korvel::peers::DownloadServer;
using korvel::peers::ServedFile;

namespace {

// Bytes written so far to the transfer files (".part") under `folder`.
goffset partBytes(const std::string& folder) {
  goffset total = 0;
  GDir* d = g_dir_open(folder.c_str(), 0, nullptr);
  if (!d) return 0;
  while (const char* name = g_dir_read_name(d)) {
    std::string n = name;
    if (n.size() < 5 || n.compare(n.size() - 5, 5, ".part") != 0) continue;
    GStatBuf st;
    if (g_stat((folder + "/" + n).c_str(), &st) == 0) total += st.st_size;
  }
  g_dir_close(d);
  return total;
}

std::string sha256(const std::string& bytes) {
  gchar* sum = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out = sum;
  g_free(sum);
  return out;
}

GPid spawnDriver(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string driver = DOWNLOAD_DRIVER_PATH;
  argv.push_back(driver.data());
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  GPid pid = 0;
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), nullptr,
                     GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr, nullptr, &pid, &error)) {
    ADD_FAILURE() << (error ? error->message : "spawn failed");
    g_clear_error(&error);
  }
  return pid;
}

// Serves the main loop (the server lives on it) until the child ends; its exit status.
int waitServing(GPid pid, unsigned timeoutMs) {
  int status = -1;
  bool ended = pumpUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeoutMs);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(DownloadCrash, KilledTwentyTimesTheFileStillEndsByteIdentical) {
  TempDir dir;
  DownloadServer server;
  ServedFile f;
  f.body = DownloadServer::pattern(24 << 20, 11);
  f.chunkSize = 64 * 1024;
  f.chunkDelayMs = 2;
  server.serve("/big.bin", f);
  auto argsFor = [&](int task) {
    return std::vector<std::string>{dir.file("records.sqlite"), dir.file("Documents"), server.url("/big.bin"),
                                    "big" + std::to_string(task)};
  };

  std::mt19937 random(20241221);
  std::uniform_int_distribution<unsigned> when(30, 250);
  int task = 0, kills = 0;
  while (kills < 20) {
    GPid pid = spawnDriver(argsFor(task));
    ASSERT_GT(pid, 0);
    int status = 0;
    // Kill mid-transfer: once this run has written something, then after a random while. On a
    // loaded machine a fixed delay can end the driver before its first byte.
    goffset before = partBytes(dir.file("Documents"));
    pumpUntil([&] { return partBytes(dir.file("Documents")) > before || waitpid(pid, &status, WNOHANG) == pid; }, 30000);
    pumpUntil([] { return false; }, when(random));
    if (waitpid(pid, &status, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ++kills;
    } else {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      ++task;  // this one is done: the next kills land in a new transfer
    }
    g_spawn_close_pid(pid);
  }
  GPid last = spawnDriver(argsFor(task));
  EXPECT_EQ(waitServing(last, 60000), 0);
  g_spawn_close_pid(last);

  DownloaderOptions o;
  o.databasePath = dir.file("records.sqlite");
  o.baseDirectory = dir.file("Documents");
  auto reader = Downloader::create(o);
  auto records = blockOn(reader->records());
  reader->shutdown();
  ASSERT_EQ(records.size(), size_t(task + 1));
  std::string served = sha256(server.bytesOf("/big.bin"));
  for (const auto& r : records) {
    EXPECT_EQ(r.status, TaskStatus::complete) << r.task.taskId;
    EXPECT_EQ(sha256(readFile(r.filePath)), served) << r.filePath;
    EXPECT_FALSE(g_file_test((r.filePath + ".part").c_str(), G_FILE_TEST_EXISTS)) << r.filePath;
  }

  // Restarts continued the transfer instead of starting over.
  int resumed = 0;
  for (const auto& r : server.requestsFor("/big.bin"))
    if (r.status == 206) ++resumed;
  EXPECT_GE(resumed, 5);
}
