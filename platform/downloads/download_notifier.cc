#include "platform/downloads/download_notifier.h"

#include "platform/core/log.h"

namespace korvel {

GioDownloadNotifier::GioDownloadNotifier(GApplication* app, unsigned holdMs)
    : _app(app ? G_APPLICATION(g_object_ref(app)) : nullptr), _holdMs(holdMs) {}

GioDownloadNotifier::~GioDownloadNotifier() {
  for (auto& [id, slot] : _slots)
    if (slot.timer) g_source_remove(slot.timer);
  if (_app) g_object_unref(_app);
}

namespace {
struct HoldContext {
  GioDownloadNotifier* self;
  std::string id;
};
}  // namespace

bool GioDownloadNotifier::usable(GApplication* app) {
  if (!app || !g_application_get_is_registered(app)) return false;
  // Without a session bus GLib's notification backend complains at every call: look once, then
  // go without.
  if (!_busChecked) {
    _busChecked = true;
    _bus = g_application_get_dbus_connection(app) != nullptr;
    if (!_bus) log("No session bus: download notifications are off");
  }
  return _bus;
}

GApplication* GioDownloadNotifier::application() const { return _app ? _app : g_application_get_default(); }

void GioDownloadNotifier::show(const std::string& id, const std::string& title, const std::string& body, bool) {
  Slot& slot = _slots[id];
  slot.title = title;
  slot.body = body;
  slot.pending = true;
  if (slot.timer) return;  // the waiting update is replaced; it goes when the hold ends
  gint64 now = g_get_monotonic_time();
  gint64 readyUs = slot.lastSentUs ? slot.lastSentUs + gint64(_holdMs) * 1000 : 0;
  if (now >= readyUs) {
    send(id, slot);
    return;
  }
  auto* ctx = new HoldContext{this, id};
  slot.timer = g_timeout_add_full(G_PRIORITY_DEFAULT, guint((readyUs - now + 999) / 1000), &GioDownloadNotifier::onHoldEnded,
                                  ctx, [](gpointer p) { delete static_cast<HoldContext*>(p); });
}

gboolean GioDownloadNotifier::onHoldEnded(gpointer data) {
  auto* ctx = static_cast<HoldContext*>(data);
  auto it = ctx->self->_slots.find(ctx->id);
  if (it != ctx->self->_slots.end()) {
    it->second.timer = 0;
    if (it->second.pending) ctx->self->send(ctx->id, it->second);
  }
  return G_SOURCE_REMOVE;
}

void GioDownloadNotifier::send(const std::string& id, Slot& slot) {
  slot.pending = false;
  slot.lastSentUs = g_get_monotonic_time();
  GApplication* app = application();
  if (!usable(app)) return;
  GNotification* n = g_notification_new(slot.title.c_str());
  g_notification_set_body(n, slot.body.c_str());
  // No default action: a click only dismisses (opening the file is the downloads page's job).
  g_application_send_notification(app, ("download-" + id).c_str(), n);
  g_object_unref(n);
}

void GioDownloadNotifier::withdraw(const std::string& id) {
  if (auto it = _slots.find(id); it != _slots.end()) {
    if (it->second.timer) g_source_remove(it->second.timer);
    _slots.erase(it);
  }
  GApplication* app = application();
  if (!usable(app)) return;
  g_application_withdraw_notification(app, ("download-" + id).c_str());
}

}  // namespace korvel
