// The application object in-process: what the command line leaves behind, dispose, and the
// registration failure path. Activation is stopped before the window is built.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/my_application.h"
#include "tests/runner/session_bus.h"

namespace {

struct RunResult {
  int status = -1;
  int activations = 0;
};

void stopActivation(GApplication* app, gpointer counter) {
  ++*static_cast<int*>(counter);
  g_signal_stop_emission_by_name(app, "activate");
}

// Runs `app` with `args` (program name first) and returns the exit status. The argument buffer
// is overwritten afterwards, so a shallow copy inside the application would show.
RunResult runWith(MyApplication* app, const std::vector<std::string>& args) {
  RunResult result;
  gulong id = g_signal_connect(app, "activate", G_CALLBACK(stopActivation), &result.activations);
  std::vector<std::vector<char>> buffers;
  std::vector<char*> argv;
  for (const auto& a : args) buffers.emplace_back(a.begin(), a.end()), buffers.back().push_back('\0');
  for (auto& b : buffers) argv.push_back(b.data());
  argv.push_back(nullptr);
  result.status = g_application_run(G_APPLICATION(app), int(args.size()), argv.data());
  for (auto& b : buffers) std::fill(b.begin(), b.end() - 1, 'X');
  g_signal_handler_disconnect(app, id);
  return result;
}

std::vector<std::string> entryArguments(MyApplication* app) {
  std::vector<std::string> out;
  for (gchar** p = my_application_get_entry_arguments(app); p && *p; ++p) out.emplace_back(*p);
  return out;
}

}  // namespace

using korvel::runner_test::PrivateSessionBus;

TEST(RunnerApplication, IdentityIsTheClientsNonUniqueId) {
  MyApplication* app = my_application_new();
  EXPECT_STREQ(g_application_get_application_id(G_APPLICATION(app)), "media.korvel.korvel_client");
  EXPECT_EQ(g_application_get_flags(G_APPLICATION(app)), G_APPLICATION_NON_UNIQUE);
  EXPECT_TRUE(g_type_is_a(G_OBJECT_TYPE(app), GTK_TYPE_APPLICATION));
  EXPECT_STREQ(G_OBJECT_TYPE_NAME(app), "MyApplication");
  EXPECT_EQ(my_application_get_entry_arguments(app), nullptr);  // nothing before the command line
  g_object_unref(app);
}

TEST(RunnerApplication, CommandLineHandsOverArgumentsAfterTheProgramNameAsAnOwnedCopy) {
  struct Case {
    std::vector<std::string> argv;
    std::vector<std::string> expected;
  } cases[] = {
      {{"korvel_client"}, {}},
      {{"korvel_client", "/home/u/Books/Report.final.pdf"}, {"/home/u/Books/Report.final.pdf"}},
      {{"korvel_client", "b", "a", "", "with space", "--help", "-v"}, {"b", "a", "", "with space", "--help", "-v"}},
  };
  // Registration talks to a bus of its own, not one autolaunched on a shared display.
  PrivateSessionBus bus;
  ASSERT_FALSE(bus.address().empty()) << bus.error();
  for (const auto& c : cases) {
    MyApplication* app = my_application_new();
    RunResult r = runWith(app, c.argv);
    // "--help" reaching the list shows the default option handling never ran.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.activations, 1);
    ASSERT_NE(my_application_get_entry_arguments(app), nullptr);
    EXPECT_EQ(entryArguments(app), c.expected);

    g_object_run_dispose(G_OBJECT(app));
    EXPECT_EQ(my_application_get_entry_arguments(app), nullptr);
    g_object_run_dispose(G_OBJECT(app));  // a second dispose must be harmless
    EXPECT_EQ(my_application_get_entry_arguments(app), nullptr);
    g_object_unref(app);
  }
}

namespace {
struct Warnings {
  std::vector<std::string> lines;
  static void collect(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer self) {
    if (!domain) static_cast<Warnings*>(self)->lines.emplace_back(message);
  }
};

}  // namespace

// Two instances in one process on one bus connection cannot both export the application's
// object path: the second one's registration fails, a real failure of g_application_register.

TEST(RunnerApplication, RegistrationFailureWarnsExitsWithOneAndOpensNoWindow) {
  PrivateSessionBus bus;
  ASSERT_FALSE(bus.address().empty()) << bus.error();

  MyApplication* first = my_application_new();
  GError* error = nullptr;
  ASSERT_TRUE(g_application_register(G_APPLICATION(first), nullptr, &error)) << (error ? error->message : "");

  Warnings warnings;
  guint handler = g_log_set_handler(nullptr, G_LOG_LEVEL_WARNING, &Warnings::collect, &warnings);
  MyApplication* second = my_application_new();
  RunResult r = runWith(second, {"korvel_client", "x"});
  g_log_remove_handler(nullptr, handler);

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.activations, 0);
  ASSERT_EQ(warnings.lines.size(), 1u);
  EXPECT_EQ(warnings.lines[0].rfind("Failed to register: ", 0), 0u) << warnings.lines[0];
  EXPECT_GT(warnings.lines[0].size(), std::string("Failed to register: ").size());  // the error's message
  EXPECT_EQ(gtk_window_list_toplevels(), nullptr);

  g_object_unref(second);
  g_object_unref(first);
}
