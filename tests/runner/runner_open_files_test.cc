// Which command-line arguments the runner hands to the app as files to open.
#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include "runner/open_file_arguments.h"

using korvel::runner::existingFileArguments;

TEST(RunnerOpenFiles, OnlyExistingRegularFilesAsNormalisedAbsolutePathsInArgumentOrder) {
  g_autofree gchar* made = g_dir_make_tmp("korvel-args-XXXXXX", nullptr);
  const std::string dir = made;
  g_mkdir((dir + "/sub").c_str(), 0700);
  for (const char* f : {"/a.pdf", "/sub/b c.mp4", "/--help"}) g_file_set_contents((dir + f).c_str(), "x", -1, nullptr);
  g_autofree gchar* uri = g_filename_to_uri((dir + "/a.pdf").c_str(), nullptr, nullptr);

  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> expected;
  } cases[] = {
      {{}, {}},
      {{"sub/b c.mp4", dir + "/a.pdf"}, {dir + "/sub/b c.mp4", dir + "/a.pdf"}},
      {{"./sub/../a.pdf"}, {dir + "/a.pdf"}},
      {{uri}, {dir + "/a.pdf"}},  // a file manager may hand over a URI
      {{"", "missing.pdf", "sub", dir + "/sub/", "http://127.0.0.1:9/a.pdf"}, {}},
      // Only what exists counts: a file may well be named like an option.
      {{"--help", "--verbose"}, {dir + "/--help"}},
  };
  for (const auto& c : cases) EXPECT_EQ(existingFileArguments(c.arguments, dir), c.expected) << c.arguments.size();

  for (const char* f : {"/a.pdf", "/sub/b c.mp4", "/--help"}) g_remove((dir + f).c_str());
  g_rmdir((dir + "/sub").c_str());
  g_rmdir(dir.c_str());
}
