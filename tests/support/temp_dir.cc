#include "tests/support/temp_dir.h"

#include <glib.h>

#include <filesystem>
#include <system_error>

namespace korvel::testing {

TempDir::TempDir() {
  gchar* dir = g_dir_make_tmp("korvel-test-XXXXXX", nullptr);
  _path = dir ? dir : "";
  g_free(dir);
}

// remove_all does not follow links, so a link a test made to a folder elsewhere takes nothing
// from there.
TempDir::~TempDir() {
  std::error_code ignored;
  if (!_path.empty()) std::filesystem::remove_all(_path, ignored);
}

}  // namespace korvel::testing
