#pragma once
// The wizard: two fixed steps, the current one, and the connection step 1 saved last. No GTK.
#include <sigc++/sigc++.h>

#include <optional>
#include <string>
#include <vector>

#include "app/engine/connection.h"

namespace korvel {

struct OnboardingStep {
  std::string title;
  std::string description;
  unsigned startColor, endColor;  // 0xRRGGBB
  std::string kind;               // "create_connection", "create_library"
};

class GettingStartedState {
 public:
  static const std::vector<OnboardingStep>& steps();

  int page() const { return _page; }
  const std::optional<Connection>& connection() const { return _connection; }

  // Step 1 saved: keep it and go on to the import.
  void connectionSaved(Connection connection);
  void back();

  sigc::signal<void(int)>& signalPage() { return _pageChanged; }

 private:
  int _page = 0;
  std::optional<Connection> _connection;
  sigc::signal<void(int)> _pageChanged;
};

}  // namespace korvel
