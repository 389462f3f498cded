/*
 * Creates a uniquely named temporary directory and deletes it with its contents on destruction.
 */
#pragma once
// A directory of its own for each test, removed afterwards.
#include <glib.h>
#include <glib/gstdio.h>

#include <string>

namespace korvel::testing_support {

class TempDir {
 public:
  TempDir() {
    gchar* p = g_dir_make_tmp("korvel-history-XXXXXX", nullptr);
    // g_dir_make_tmp returns null on failure; the path is then empty and the destructor removes
    // nothing.
    _path = p ? p : "";
    g_free(p);
  }
  ~TempDir() {
    std::string cmd = "rm -rf '" + _path + "'";
    if (!_path.empty() && _path.find('\'') == std::string::npos) (void)!std::system(cmd.c_str());
  }
  const std::string& path() const { return _path; }
  std::string file(const std::string& name) const { return _path + "/" + name; }

 private:
  std::string _path;
};

}  // namespace korvel::testing_support
