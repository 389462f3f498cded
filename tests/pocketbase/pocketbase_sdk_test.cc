// The stand-in driven by the official PocketBase JS SDK (npm "pocketbase", pinned in tools/node),
// a peer no one here wrote: for each collection the client uses, tools/node/pb_sdk_replay.js
// replays the client's list, filter, sort, expand, create, update, delete, auth and file calls and
// checks the answers the way the SDK reads them.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "peers/pocketbase/pocketbase_stand_in.h"
#include "platform/core/async.h"

using korvel::pumpUntil;
using korvel::peers::PocketBaseStandIn;
using nlohmann::json;

namespace {

const std::string kNodeRoot = KORVEL_SOURCE_DIR "/tools/node";

class SdkReplay : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    gchar* node = g_find_program_in_path("node");
    _node = node ? node : "";
    g_free(node);
    if (_node.empty() || !g_file_test((kNodeRoot + "/node_modules/pocketbase").c_str(), G_FILE_TEST_IS_DIR)) {
      std::string why = "node or tools/node/node_modules/pocketbase is missing (run scripts/install-deps)";
      // On CI the SDK is part of what must be proven: a missing one fails the run.
      const char* ci = g_getenv("CI");
      if (ci && *ci && g_strcmp0(ci, "false") != 0 && g_strcmp0(ci, "0") != 0) FAIL() << why;
      GTEST_SKIP() << why;
    }
  }

  // Runs the replay for `collection` while this loop serves the stand-in; its exit status and output.
  std::pair<int, std::string> replay(const std::string& collection, const json& seed) {
    std::string script = kNodeRoot + "/pb_sdk_replay.js";
    std::string seedText = seed.dump();
    std::string base = server.baseUrl();
    const char* argv[] = {_node.c_str(), script.c_str(), base.c_str(), collection.c_str(), seedText.c_str(), nullptr};
    GError* error = nullptr;
    GSubprocessLauncher* launcher =
        g_subprocess_launcher_new(GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_MERGE));
    g_subprocess_launcher_set_cwd(launcher, kNodeRoot.c_str());
    GSubprocess* process = g_subprocess_launcher_spawnv(launcher, argv, &error);
    g_object_unref(launcher);
    if (!process) {
      std::string why = error ? error->message : "spawn failed";
      g_clear_error(&error);
      return {-1, why};
    }
    struct Done {
      bool finished = false;
      std::string out;
    } done;
    g_subprocess_communicate_utf8_async(
        process, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          auto* d = static_cast<Done*>(data);
          gchar* out = nullptr;
          g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &out, nullptr, nullptr);
          d->out = out ? out : "";
          g_free(out);
          d->finished = true;
        },
        &done);
    bool finished = pumpUntil([&] { return done.finished; }, 110000);
    if (!finished) {
      g_subprocess_force_exit(process);
      pumpUntil([&] { return done.finished; }, 5000);
    }
    int status = finished && g_subprocess_get_if_exited(process) ? g_subprocess_get_exit_status(process) : -1;
    g_object_unref(process);
    return {status, done.out};
  }

  PocketBaseStandIn server;
  std::string _node;
};

TEST_P(SdkReplay, TheClientsCallsReadAsTheSdkExpects) {
  std::string collection = GetParam();
  json user = server.createUser("ann@example.com", "secret-pass-1", "Ann");
  std::string typeId = server.insertRecord("connection_type", {{"title", "Stremio"}, {"icon", "e001"}, {"type", "stremio_addons"}})["id"];
  std::string connectionId = server.insertRecord(
      "connection", {{"title", "Mine"}, {"type", typeId}, {"config", {{"addons", json::array()}}}, {"user", user["id"]}})["id"];
  server.insertRecord("ai_action", {{"title", "Summarize"}, {"description", "Short"}});
  json seed = {{"email", "ann@example.com"}, {"password", "secret-pass-1"}, {"userId", user["id"]},
               {"typeId", typeId},           {"connectionId", connectionId}};
  auto [status, out] = replay(collection, seed);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find(collection + ": "), std::string::npos) << out;
  EXPECT_NE(out.find(" checks passed"), std::string::npos) << out;
  // The SDK's calls really reached this stand-in.
  bool reached = false;
  for (const auto& r : server.requests()) reached |= r.path.find("/api/collections/" + collection + "/") == 0;
  EXPECT_TRUE(reached);
}

INSTANTIATE_TEST_SUITE_P(EveryCollectionTheClientUses, SdkReplay,
                         ::testing::Values("users", "connection_type", "connection", "library", "watch_history",
                                           "ai_action", "saved_responses"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
