#pragma once
namespace korvel {
// The look of the wizard, library and connection screens; installed once per display.
void ensureConnectionScreensStyle();
}
