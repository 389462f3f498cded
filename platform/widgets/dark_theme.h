#pragma once
// The dark theme from the first frame, with the toolkit's theme parsed once. GTK loads its theme
// when it starts; choosing the dark variant afterwards (gtk-application-prefer-dark-theme) makes
// it parse the whole theme again. So the program's host names the dark theme in its own
// environment for GTK's start and takes it out again right after, so that programs it launches
// do not inherit it.

namespace korvel {

// Before GTK starts: GTK_THEME=Adwaita:dark, unless the user set GTK_THEME.
void setDarkThemeForStart();
// Right after GTK started (its settings made, the theme loaded): removes what
// setDarkThemeForStart set.
void endDarkThemeForStart();
// The dark theme as the settings' choice. When the start already loaded it, the choice is made
// only once the theme's name changes (a desktop switching themes), so it costs no second parse.
void preferDarkTheme();

}  // namespace korvel
