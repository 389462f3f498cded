#pragma once
// The icons a library can be given: Material Icons names and their code points, in the order the
// creation form offers them. Two names appear twice.
#include <string>
#include <vector>

namespace korvel {

struct LibraryIcon {
  const char* name;     // the Material Icons name
  unsigned codePoint;
  const char* symbol;   // a themed icon that shows it on this desktop
};

const std::vector<LibraryIcon>& libraryIcons();
inline constexpr unsigned kFolderIconCodePoint = 0xe2c7;

}  // namespace korvel
