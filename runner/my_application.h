#pragma once
#include <gtk/gtk.h>

G_BEGIN_DECLS

G_DECLARE_FINAL_TYPE(MyApplication, my_application, MY, APPLICATION, GtkApplication)

// The application object: id "media.korvel.korvel_client", non-unique.
MyApplication* my_application_new();

// The arguments after the program name, as copied when the command line was handled; null
// before that and after dispose.
gchar** my_application_get_entry_arguments(MyApplication* self);

G_END_DECLS
