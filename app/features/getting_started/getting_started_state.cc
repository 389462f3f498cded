/*
 * Tracks which of the two fixed wizard pages is current and emits every change; a saved connection
 * leads to page 1, and back() stops at 0.
 */
#include "app/features/getting_started/getting_started_state.h"

namespace korvel {

const std::vector<OnboardingStep>& GettingStartedState::steps() {
  static const std::vector<OnboardingStep> steps = {
      {"Setup Connection", "Configure your Stremio addons", 0x4527a0, 0x0d1b5e, "create_connection"},
      {"Create Library", "Organize your data into libraries for better management", 0x0d1b5e, 0x004d4d,
       "create_library"},
  };
  return steps;
}

void GettingStartedState::connectionSaved(Connection connection) {
  // Stored before the emit, because a page handler may read connection() straight away.
  _connection = std::move(connection);
  _page = 1;
  _pageChanged.emit(_page);
}

void GettingStartedState::back() {
  if (_page == 0) return;
  --_page;
  _pageChanged.emit(_page);
}

}  // namespace korvel
