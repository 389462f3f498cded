#pragma once
// The look of pages, scrims, dialogs, sheets, message bars and form errors, installed once on the
// default screen. Screens may use the class "korvel-error-text" for red text in place.
namespace korvel {
void ensureFurnitureStyle();
}
