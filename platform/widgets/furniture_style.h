#pragma once
// The look of pages, scrims, dialogs, sheets, message bars and form errors, installed once on the
// default screen.
namespace korvel {
void ensureFurnitureStyle();
}
