#include "platform/core/cancel_scope.h"

namespace korvel {

namespace {
struct Callback {
  std::function<void()> fn;
};
void fire(GCancellable*, gpointer data) {
  auto* cb = static_cast<Callback*>(data);
  if (cb->fn) cb->fn();
}
void freeCallback(gpointer data) { delete static_cast<Callback*>(data); }
}  // namespace

CancelScope::CancelScope()
    : _cancellable(g_cancellable_new(), [](GCancellable* c) { g_object_unref(c); }) {}

CancelScope::~CancelScope() {
  cancel();
  for (auto id : _handlers) g_cancellable_disconnect(_cancellable.get(), id);
}

void CancelScope::cancel() { g_cancellable_cancel(_cancellable.get()); }

bool CancelScope::cancelled() const { return g_cancellable_is_cancelled(_cancellable.get()); }

unsigned long CancelScope::onCancel(std::function<void()> fn) {
  if (cancelled()) {
    fn();
    return 0;
  }
  auto id = g_cancellable_connect(_cancellable.get(), G_CALLBACK(fire), new Callback{std::move(fn)},
                                  freeCallback);
  if (id) _handlers.push_back(id);
  return id;
}

void CancelScope::disconnect(unsigned long id) {
  if (!id) return;
  std::erase(_handlers, id);
  g_cancellable_disconnect(_cancellable.get(), id);
}

}  // namespace korvel
