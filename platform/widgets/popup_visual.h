#pragma once
// Popups (tooltips, menus, combo lists) take the screen's own X visual when nothing composites.
// GDK gives every window the GL visual it picked for the player; screenshot and capture tools that
// read the root read an overlapping window of another visual as a black box.
namespace korvel {
void ensurePopupsUseTheScreenVisual();
}
