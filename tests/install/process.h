#pragma once
// Running a program to its end with a clean environment (nothing KORVEL_ or DESTDIR from the
// caller), and listing a staged tree: what the install and package tests share.
#include <glib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>
#include <vector>

namespace korvel::install_test {

struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

inline Ran run(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {}) {
  std::vector<std::string> envStrings;
  gchar** environment = g_get_environ();
  for (gchar** p = environment; *p; ++p)
    if (!g_str_has_prefix(*p, "KORVEL_") && !g_str_has_prefix(*p, "DESTDIR=")) envStrings.emplace_back(*p);
  g_strfreev(environment);
  for (const auto& e : extraEnv) envStrings.push_back(e);
  std::vector<char*> env, argv;
  for (auto& s : envStrings) env.push_back(s.data());
  env.push_back(nullptr);
  std::vector<std::string> copies = args;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  Ran r;
  gchar *out = nullptr, *err = nullptr;
  gint wait = 0;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, argv.data(), env.data(), G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &wait, &error)) {
    r.err = error->message;
    g_error_free(error);
    return r;
  }
  r.out = out ? out : "";
  r.err = err ? err : "";
  g_free(out);
  g_free(err);
  r.status = g_spawn_check_wait_status(wait, nullptr) ? 0 : (WIFEXITED(wait) ? WEXITSTATUS(wait) : -2);
  return r;
}

// A start of an installed copy that shows the sign-in page once and exits, with a home of its own.
inline std::vector<std::string> signedOutFirstFrameEnv(const std::string& home) {
  return {"HOME=" + home,
          "XDG_CONFIG_HOME=" + home + "/config",
          "XDG_DATA_HOME=" + home + "/data",
          "XDG_CACHE_HOME=" + home + "/cache",
          "NO_AT_BRIDGE=1",
          // Nobody listens there: the signed-out start needs no backend.
          "KORVEL_BACKEND_URL=http://127.0.0.1:9",
          "KORVEL_EXIT_AFTER_FIRST_FRAME=1",
          "KORVEL_IDLE_MS=200",
          "KORVEL_FIRST_FRAME_WIDGETS=SignInPage"};
}

inline bool exists(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_EXISTS); }

// Every file and link below `dir`, relative to it.
inline void listFiles(const std::string& dir, const std::string& prefix, std::vector<std::string>& out) {
  GDir* d = g_dir_open(dir.c_str(), 0, nullptr);
  if (!d) return;
  while (const char* name = g_dir_read_name(d)) {
    std::string path = dir + "/" + name;
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) listFiles(path, prefix + name + "/", out);
    else out.push_back(prefix + name);
  }
  g_dir_close(d);
}

}  // namespace korvel::install_test
