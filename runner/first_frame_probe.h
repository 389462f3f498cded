#pragma once
#include <gtk/gtk.h>

namespace korvel::runner {

// For start-up measurements only, and only with KORVEL_EXIT_AFTER_FIRST_FRAME=1 in the
// environment: after the window's first painted frame print "first-frame", then after
// KORVEL_IDLE_MS milliseconds (default 1000) print "idle-rss-kb <VmRSS>" and close the window.
void installFirstFrameProbe(GtkWindow* window);

}  // namespace korvel::runner
