/*
 * Turns show() calls into Notify calls on the session bus, at most one per hold period and one at
 * a time for each id. show() records the newest text in the id's slot; trySend() then sends it at
 * once or leaves the slot pending until the hold timer or the server's reply calls it again. The
 * reply brings the server's id, which the next update passes back to replace the notification on
 * screen. Timer and reply callbacks may run after the notifier or the slot is gone, so both get a
 * HoldContext to check first.
 */
#include "platform/downloads/download_notifier.h"

#include "platform/core/log.h"

namespace korvel {

namespace {
constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// Carries the id and not a Slot pointer, because withdraw() may erase the slot before the callback
// runs. Lock and check alive before using self.
struct HoldContext {
  GioDownloadNotifier* self;
  std::weak_ptr<bool> alive;
  std::string id;
};
}  // namespace

GioDownloadNotifier::GioDownloadNotifier(GApplication* app, unsigned holdMs)
    : _app(app ? G_APPLICATION(g_object_ref(app)) : nullptr), _holdMs(holdMs) {}

// Removing a hold timer also frees its HoldContext through the destroy function. A Notify still
// out is not cancelled; its callback finds the flag gone and leaves this object alone.
GioDownloadNotifier::~GioDownloadNotifier() {
  *_alive = false;
  for (auto& [id, slot] : _slots)
    if (slot.timer) g_source_remove(slot.timer);
  if (_bus) g_object_unref(_bus);
  if (_app) g_object_unref(_app);
}

GApplication* GioDownloadNotifier::application() const { return _app ? _app : g_application_get_default(); }

GDBusConnection* GioDownloadNotifier::bus() {
  // A null result is kept too once the application was registered, so the log line below is
  // written once.
  if (_busChecked) return _bus;
  GApplication* app = application();
  if (!app || !g_application_get_is_registered(app)) return nullptr;  // asked again once it is
  // Looked at once: without a session bus every call would only fail again.
  _busChecked = true;
  if (GDBusConnection* c = g_application_get_dbus_connection(app)) _bus = G_DBUS_CONNECTION(g_object_ref(c));
  else log("No session bus: download notifications are off");
  return _bus;
}

void GioDownloadNotifier::show(const std::string& id, const std::string& title, const std::string& body, bool sound) {
  Slot& slot = _slots[id];
  slot.title = title;
  slot.body = body;
  // A sound asked for stays asked for until it went out with an update.
  slot.sound = slot.pending ? slot.sound || sound : sound;
  slot.pending = true;
  trySend(id, slot);
}

void GioDownloadNotifier::trySend(const std::string& id, Slot& slot) {
  if (slot.timer || slot.awaiting) return;  // the waiting update goes when the hold or the reply ends
  gint64 now = g_get_monotonic_time();
  // A slot that has sent nothing yet (lastSentUs 0) is ready at once.
  gint64 readyUs = slot.lastSentUs ? slot.lastSentUs + gint64(_holdMs) * 1000 : 0;
  if (now >= readyUs) {
    send(id, slot);
    return;
  }
  auto* ctx = new HoldContext{this, _alive, id};
  // Rounded up to whole milliseconds so the timer does not end before the hold does: 699500 us
  // left gives (699500 + 999) / 1000 = 700 ms.
  slot.timer = g_timeout_add_full(G_PRIORITY_DEFAULT, guint((readyUs - now + 999) / 1000), &GioDownloadNotifier::onHoldEnded,
                                  ctx, [](gpointer p) { delete static_cast<HoldContext*>(p); });
}

gboolean GioDownloadNotifier::onHoldEnded(gpointer data) {
  auto* ctx = static_cast<HoldContext*>(data);
  auto alive = ctx->alive.lock();
  if (!alive || !*alive) return G_SOURCE_REMOVE;
  auto it = ctx->self->_slots.find(ctx->id);
  if (it != ctx->self->_slots.end()) {
    // Cleared first, since trySend() returns early while a timer is set and this source ends with
    // the callback.
    it->second.timer = 0;
    if (it->second.pending) ctx->self->trySend(ctx->id, it->second);
  }
  return G_SOURCE_REMOVE;
}

void GioDownloadNotifier::send(const std::string& id, Slot& slot) {
  slot.pending = false;
  // Stamped before the bus is looked up, so the hold also spaces out updates that find no bus.
  slot.lastSentUs = g_get_monotonic_time();
  GDBusConnection* connection = bus();
  if (!connection) return;
  GVariantBuilder actions, hints;
  // No action: a click only dismisses (opening the file is the downloads page's job).
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (const char* app = g_application_get_application_id(application()))
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(app));
  g_variant_builder_add(&hints, "{sv}", "category", g_variant_new_string("transfer"));
  if (slot.sound) g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string("complete-download"));
  else g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  const char* name = g_get_application_name();
  // A serverId of 0 asks for a new notification, any other value replaces that one; the final -1
  // leaves the expiry time to the server. g_variant_new() consumes both builders.
  GVariant* params = g_variant_new("(susssasa{sv}i)", name ? name : "", slot.serverId, "folder-download",
                                   slot.title.c_str(), slot.body.c_str(), &actions, &hints, -1);
  slot.sound = false;
  slot.awaiting = true;
  g_dbus_connection_call(connection, kName, kPath, kName, "Notify", params, G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &GioDownloadNotifier::onNotified,
                         new HoldContext{this, _alive, id});
}

void GioDownloadNotifier::onNotified(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes ownership of the context, so every return below frees it.
  std::unique_ptr<HoldContext> ctx(static_cast<HoldContext*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  guint32 serverId = 0;
  if (reply) {
    g_variant_get(reply, "(u)", &serverId);
    g_variant_unref(reply);
  } else {
    log(std::string("A download notification was not shown: ") + (error ? error->message : "no answer"));
    g_clear_error(&error);
  }
  auto alive = ctx->alive.lock();
  if (!alive || !*alive) return;
  auto it = ctx->self->_slots.find(ctx->id);
  if (it == ctx->self->_slots.end()) {
    // Withdrawn while the server was still answering: it goes now.
    if (serverId && ctx->self->_bus)
      g_dbus_connection_call(ctx->self->_bus, kName, kPath, kName, "CloseNotification", g_variant_new("(u)", serverId),
                             nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    return;
  }
  Slot& slot = it->second;
  slot.awaiting = false;
  if (serverId) slot.serverId = serverId;
  // What came in during the wait goes now, or after the rest of the hold when the reply was
  // quicker.
  if (slot.pending) ctx->self->trySend(ctx->id, slot);
}

void GioDownloadNotifier::withdraw(const std::string& id) {
  auto it = _slots.find(id);
  if (it == _slots.end()) return;
  if (it->second.timer) g_source_remove(it->second.timer);
  // Read before the slot is erased. It is 0 while the first Notify is unanswered; onNotified()
  // then finds no slot and closes the notification itself.
  guint32 serverId = it->second.serverId;
  _slots.erase(it);
  if (serverId && _bus)
    g_dbus_connection_call(_bus, kName, kPath, kName, "CloseNotification", g_variant_new("(u)", serverId), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

}  // namespace korvel
