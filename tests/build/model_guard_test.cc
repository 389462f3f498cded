// The app's model compiles without GTK: a model file that includes it, directly or through a
// platform header, fails to build. Each case compiles a small file with the exact flags the build
// gives the model's sources (from compile_commands.json).
#include <gtest/gtest.h>
#include <glib.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_app_host.h"

namespace {

// The compile command of one model source, without its input, output and dependency file.
std::vector<std::string> modelCompileCommand(std::string& directory) {
  std::ifstream in(std::string(KORVEL_BUILD_DIR) + "/compile_commands.json");
  std::stringstream text;
  text << in.rdbuf();
  auto commands = nlohmann::json::parse(text.str(), nullptr, false);
  if (!commands.is_array()) return {};
  for (const auto& entry : commands) {
    std::string command = entry.value("command", "");
    if (command.find("app_model.dir/") == std::string::npos) continue;
    gchar** argv = nullptr;
    if (!g_shell_parse_argv(command.c_str(), nullptr, &argv, nullptr)) continue;
    std::vector<std::string> out;
    for (gchar** a = argv; *a; ++a) {
      std::string arg = *a;
      if (arg == "-o" || arg == "-c" || arg == "-MT" || arg == "-MF") {
        if (*(a + 1)) ++a;
        continue;
      }
      if (arg == "-MD") continue;
      out.push_back(arg);
    }
    g_strfreev(argv);
    directory = entry.value("directory", "");
    return out;
  }
  return {};
}

TEST(ModelGuard, AModelFileCompilesWithoutGtkAndFailsWithIt) {
  std::string directory;
  auto base = modelCompileCommand(directory);
  ASSERT_FALSE(base.empty()) << "no model source in compile_commands.json";
  korvel::testing::TempDir dir;
  struct Case {
    const char* what;
    const char* source;
    bool compiles;
  } cases[] = {
      {"platform's non-GUI headers", "#include \"platform/core/cancel_scope.h\"\n#include <sigc++/sigc++.h>\n",
       true},
      {"gtkmm", "#include <gtkmm.h>\n", false},
      {"GTK's C header", "#include <gtk/gtk.h>\n", false},
      {"one gtkmm widget header", "#include <gtkmm/button.h>\n", false},
      {"GDK", "#include <gdk/gdk.h>\n", false},
      {"a platform header that brings GTK", "#include \"platform/router/page.h\"\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = dir.file("model_file.cc");
    korvel::testing::writeFile(file, c.source);
    std::vector<std::string> args = base;
    args.push_back("-fsyntax-only");
    args.push_back(file);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    gchar* err = nullptr;
    gint status = 0;
    ASSERT_TRUE(g_spawn_sync(directory.c_str(), argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                             &err, &status, nullptr));
    std::string errors = err ? err : "";
    g_free(err);
    EXPECT_EQ(g_spawn_check_wait_status(status, nullptr), c.compiles) << errors;
  }
}

}  // namespace
