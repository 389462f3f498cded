#pragma once
// Where the engine finds its assets and the compiled app library, and the arguments handed to the
// app's entry routine.
#include <memory>
#include <string>
#include <vector>

namespace korvel::embed {

class Project {
 public:
  Project(std::string assetsPath, std::string appLibraryPath);

  // The bundle layout: <exe dir>/data and <exe dir>/lib/libapp.so.
  static std::shared_ptr<Project> createDefault();

  const std::string& assetsPath() const { return _assetsPath; }
  const std::string& appLibraryPath() const { return _appLibraryPath; }

  // Copies a null-terminated string vector; null means no arguments.
  void setEntryArguments(const char* const* argv);
  void setEntryArguments(std::vector<std::string> args) { _entryArguments = std::move(args); }
  const std::vector<std::string>& entryArguments() const { return _entryArguments; }

 private:
  std::string _assetsPath;
  std::string _appLibraryPath;
  std::vector<std::string> _entryArguments;
};

// Directory of the running executable (resolved through symbolic links).
std::string executableDir();

}  // namespace korvel::embed
