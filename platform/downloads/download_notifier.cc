#include "platform/downloads/download_notifier.h"

namespace korvel {

GioDownloadNotifier::GioDownloadNotifier(GApplication* app) : _app(app ? G_APPLICATION(g_object_ref(app)) : nullptr) {}

GioDownloadNotifier::~GioDownloadNotifier() {
  if (_app) g_object_unref(_app);
}

GApplication* GioDownloadNotifier::application() const { return _app ? _app : g_application_get_default(); }

void GioDownloadNotifier::show(const std::string& id, const std::string& title, const std::string& body) {
  GApplication* app = application();
  if (!app || !g_application_get_is_registered(app)) return;
  GNotification* n = g_notification_new(title.c_str());
  g_notification_set_body(n, body.c_str());
  // No default action: a click only dismisses (opening the file is the downloads page's job).
  g_application_send_notification(app, ("download-" + id).c_str(), n);
  g_object_unref(n);
}

void GioDownloadNotifier::withdraw(const std::string& id) {
  GApplication* app = application();
  if (!app || !g_application_get_is_registered(app)) return;
  g_application_withdraw_notification(app, ("download-" + id).c_str());
}

}  // namespace korvel
