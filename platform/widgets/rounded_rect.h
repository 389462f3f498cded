#pragma once
// The path of a rectangle with quarter-circle corners, for widgets that fill, stroke or clip to one.
#include <cairomm/context.h>

namespace korvel {

// Starts a new sub-path; `r` is taken as given, so keep it within half the shorter side.
void roundedRectPath(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r);

}  // namespace korvel
