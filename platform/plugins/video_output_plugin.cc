/*
 * Finds out whether OpenGL works on the view's window by making a real context there, asking the
 * driver about it and dropping it again. Failures come back as a reply with "available" false and
 * a reason, not as an exception.
 */
#include "platform/plugins/video_output_plugin.h"

#include <epoxy/gl.h>
#include <gtk/gtk.h>

#include <string>

namespace korvel::plugins {

namespace {
nlohmann::json probeGl(Gtk::Widget& view) {
  Gtk::Window* window = embed::toplevelOf(view);
  GdkWindow* gdkWindow = window ? gtk_widget_get_window(GTK_WIDGET(window->gobj())) : nullptr;
  if (!gdkWindow) return {{"available", false}, {"error", "the view has no realized window"}};

  GError* error = nullptr;
  GdkGLContext* context = gdk_window_create_gl_context(gdkWindow, &error);
  // A context that cannot be realized is released and nulled, so it shares the failure path of one
  // that was not created.
  if (context && !gdk_gl_context_realize(context, &error)) g_clear_object(&context);
  if (!context) {
    nlohmann::json out{{"available", false}, {"error", error ? error->message : "no GL context"}};
    g_clear_error(&error);
    return out;
  }
  std::string renderer;
  gdk_gl_context_make_current(context);
  // GDK's own figure stays 0 on X11 until the context has drawn; ask the driver.
  int version = epoxy_gl_version();
  // epoxy packs the version as ten times major plus minor: 46 gives 4 and 6.
  int major = version / 10, minor = version % 10;
  if (auto* text = glGetString(GL_RENDERER)) renderer = reinterpret_cast<const char*>(text);
  // The GL queries above need the context current; it is released before its reference is dropped.
  gdk_gl_context_clear_current();
  bool gles = gdk_gl_context_get_use_es(context);
  g_object_unref(context);
  return {{"available", true}, {"major", major}, {"minor", minor}, {"gles", gles}, {"renderer", renderer}};
}
}  // namespace

void registerVideoOutputPlugin(embed::PluginRegistrar& registrar) {
  Gtk::Widget* view = &registrar.view();
  registrar.channel(kVideoOutputChannel)
      .setHandler([view](const std::string& method, const nlohmann::json&) -> Task<nlohmann::json> {
        if (method != "isGlAvailable") throw embed::MethodNotImplemented(method);
        // The view is passed as a parameter because a coroutine copies its parameters into its
        // frame, while captures stay in the lambda object, which may be gone when the task
        // resumes.
        return [](Gtk::Widget* v) -> Task<nlohmann::json> { co_return probeGl(*v); }(view);
      });
}

}  // namespace korvel::plugins
