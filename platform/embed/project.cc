/*
 * Holds the bundle paths and entry arguments; the default paths hang off the executable's own
 * directory, not the working directory.
 */
#include "platform/embed/project.h"

#include <glib.h>

namespace korvel::embed {

Project::Project(std::string assetsPath, std::string appLibraryPath)
    : _assetsPath(std::move(assetsPath)), _appLibraryPath(std::move(appLibraryPath)) {}

std::shared_ptr<Project> Project::createDefault() {
  std::string dir = executableDir();
  g_autofree gchar* assets = g_build_filename(dir.c_str(), "data", nullptr);
  g_autofree gchar* library = g_build_filename(dir.c_str(), "lib", "libapp.so", nullptr);
  return std::make_shared<Project>(assets, library);
}

void Project::setEntryArguments(const char* const* argv) {
  _entryArguments.clear();
  // A null vector and a leading null entry both leave the list empty, since the old arguments were
  // cleared first.
  for (; argv && *argv; ++argv) _entryArguments.emplace_back(*argv);
}

std::string executableDir() {
  g_autofree gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
  if (!exe) return ".";
  g_autofree gchar* dir = g_path_get_dirname(exe);
  return dir;
}

}  // namespace korvel::embed
