/*
 * Defines the application object and builds a window with the engine view on activation. The
 * command line handler copies the arguments into the object, registers the application, which runs
 * startup, and then activates it; activation hands the stored arguments to the project, so the
 * copy has to come first. The window is set up and shown before the view is created and added, and
 * the plugins, the files to open and the first-frame probe follow in that order.
 */
#include "runner/my_application.h"

#include "platform/embed/engine_view.h"
#include "platform/embed/startup_marks.h"
#include "platform/widgets/dark_theme.h"
#include "runner/first_frame_probe.h"
#include "runner/generated_plugin_registrant.h"
#include "runner/open_file_arguments.h"
#include "runner/title_bar.h"
#include "runner/window_icon.h"

// Xlib's macros clash with gtkmm's names: after every gtkmm header.
#include <gdk/gdkx.h>

namespace {
constexpr const char* kTitle = "korvel_client";
constexpr int kDefaultWidth = 1280;
constexpr int kDefaultHeight = 720;
}  // namespace

// GObject casts between the types by address, so the parent instance stays first. Instances start
// zero-filled, which makes `entry_arguments` null until a command line is handled.
struct _MyApplication {
  GtkApplication parent_instance;
  gchar** entry_arguments;
};

G_DEFINE_TYPE(MyApplication, my_application, GTK_TYPE_APPLICATION)

static void my_application_activate(GApplication* application) {
  korvel::embed::startupMark("activate");
  MyApplication* self = MY_APPLICATION(application);
  GtkWindow* window = GTK_WINDOW(gtk_application_window_new(GTK_APPLICATION(application)));

  GdkScreen* screen = gtk_window_get_screen(window);
  bool x11 = GDK_IS_X11_SCREEN(screen);
  // Only an X11 screen can be asked for this name; elsewhere it stays null.
  const char* wmName = x11 ? gdk_x11_screen_get_window_manager_name(screen) : nullptr;
  if (korvel::runner::chooseTitleBarStyle(x11, wmName) == korvel::runner::TitleBarStyle::HeaderBar) {
    GtkHeaderBar* header = GTK_HEADER_BAR(gtk_header_bar_new());
    // Showing the window does not show its children, so the header bar needs its own call.
    gtk_widget_show(GTK_WIDGET(header));
    gtk_header_bar_set_title(header, kTitle);
    gtk_header_bar_set_show_close_button(header, TRUE);
    // The title bar has to be in place before the show below realizes the window.
    gtk_window_set_titlebar(window, GTK_WIDGET(header));
  } else {
    gtk_window_set_title(window, kTitle);
  }

  auto project = korvel::embed::Project::createDefault();
  korvel::runner::applyWindowIcon(window, project->assetsPath());
  gtk_window_set_default_size(window, kDefaultWidth, kDefaultHeight);
  gtk_widget_show(GTK_WIDGET(window));
  korvel::embed::startupMark("window shown");

  project->setEntryArguments(self->entry_arguments);
  // The container the view is added to takes over its ownership.
  auto* view = Gtk::manage(new korvel::embed::EngineView(project));
  view->show();
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view->gobj()));

  registerGeneratedPlugins(view);
  g_autofree gchar* cwd = g_get_current_dir();
  korvel::runner::openFilesWhenShown(view, korvel::runner::existingFileArguments(project->entryArguments(), cwd));
  korvel::embed::startupMark("app library loaded, plugins registered");

  // Focus is set within a window, so the view has to be added first.
  view->grab_focus();
  // The entry arguments are read from `project` above, so it is released only now.
  project.reset();

  // The window was shown above, so it is realized and has the frame clock the probe needs.
  korvel::runner::installFirstFrameProbe(window);
}

static gboolean my_application_local_command_line(GApplication* application, gchar*** arguments,
                                                  int* exit_status) {
  MyApplication* self = MY_APPLICATION(application);
  // Everything after the program name belongs to the app's entry routine.
  g_strfreev(self->entry_arguments);
  // Skips the program name: "app a.mkv -x" leaves "a.mkv" and "-x".
  self->entry_arguments = g_strdupv(*arguments + 1);

  g_autoptr(GError) error = nullptr;
  // Registering runs the startup handler, so it comes before the activation.
  if (!g_application_register(application, nullptr, &error)) {
    g_warning("Failed to register: %s", error->message);
    *exit_status = 1;
    // TRUE means the command line is dealt with, here too: the failure travels in `exit_status`
    // and nothing is activated.
    return TRUE;
  }

  g_application_activate(application);
  *exit_status = 0;
  return TRUE;
}

static void my_application_startup(GApplication* application) {
  // The parent's startup initialises GTK, so it goes first.
  G_APPLICATION_CLASS(my_application_parent_class)->startup(application);
  korvel::endDarkThemeForStart();
}

static void my_application_shutdown(GApplication* application) {
  G_APPLICATION_CLASS(my_application_parent_class)->shutdown(application);
}

static void my_application_dispose(GObject* object) {
  MyApplication* self = MY_APPLICATION(object);
  // Dispose may run more than once; the pointer is nulled as it is freed, so a second run finds
  // nothing to free.
  g_clear_pointer(&self->entry_arguments, g_strfreev);
  G_OBJECT_CLASS(my_application_parent_class)->dispose(object);
}

static void my_application_class_init(MyApplicationClass* klass) {
  G_APPLICATION_CLASS(klass)->activate = my_application_activate;
  G_APPLICATION_CLASS(klass)->local_command_line = my_application_local_command_line;
  G_APPLICATION_CLASS(klass)->startup = my_application_startup;
  G_APPLICATION_CLASS(klass)->shutdown = my_application_shutdown;
  G_OBJECT_CLASS(klass)->dispose = my_application_dispose;
}

static void my_application_init(MyApplication* self) {}

MyApplication* my_application_new() {
  return MY_APPLICATION(g_object_new(my_application_get_type(), "application-id",
                                     "media.korvel.korvel_client", "flags", G_APPLICATION_NON_UNIQUE,
                                     nullptr));
}

// The object keeps ownership: the array is freed by the next command line or by dispose.
gchar** my_application_get_entry_arguments(MyApplication* self) { return self->entry_arguments; }
