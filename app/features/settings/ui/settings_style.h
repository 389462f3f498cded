#pragma once
namespace korvel {
// Installs the settings screens' CSS once per display.
void ensureSettingsStyle();
}  // namespace korvel
