#pragma once
#include <gtk/gtk.h>

namespace korvel::runner {

// For start-up measurements only, and only with KORVEL_EXIT_AFTER_FIRST_FRAME=1 in the
// environment: once a frame has been painted in which a widget named in KORVEL_FIRST_FRAME_WIDGETS
// (comma-separated; any widget when unset; a VideoArea only once it drew a video frame) drew, or
// with KORVEL_FIRST_FRAME_PICTURES=N once N network pictures show in the window, print
// "first-frame <name>"; KORVEL_IDLE_MS
// milliseconds later (default 1000) print "idle-rss-kb <VmRSS>" and close the window.
void installFirstFrameProbe(GtkWindow* window);

}  // namespace korvel::runner
