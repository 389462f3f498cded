#include <glib.h>

#include "platform/widgets/dark_theme.h"
#include "runner/my_application.h"

int main(int argc, char** argv) {
  // The window's X11 class is the program name: the launcher entry's id, whatever link started us,
  // so the desktop matches the window to its entry and icon.
  g_set_prgname("media.korvel.korvel_client");
  korvel::setDarkThemeForStart();
  g_autoptr(MyApplication) app = my_application_new();
  return g_application_run(G_APPLICATION(app), argc, argv);
}
