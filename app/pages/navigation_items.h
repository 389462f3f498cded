#pragma once
// The four tabs of the home shell, in their order.
#include <array>
#include <string>

namespace korvel {

struct NavigationItem {
  std::string id;
  std::string label;
  std::string iconName;
};

struct NavigationItems {
  static inline const std::array<NavigationItem, 4> items = {{
      {"home", "Home", "go-home-symbolic"},
      {"search", "Search", "system-search-symbolic"},
      {"downloads", "Downloads", "document-save-symbolic"},  // an arrow down into a tray
      {"settings", "Settings", "avatar-default-symbolic"},
  }};
};

}  // namespace korvel
