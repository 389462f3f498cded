/*
 * Builds cancellation on GIO's GCancellable. Handlers added with onCancel before the scope is
 * cancelled run inside cancel(), on the thread that calls it, while a CancelWatch runs its
 * function later from the default main loop. Cancelling a parent cancels its child scopes, but not
 * the reverse, and destroying a scope cancels it.
 */
#include "platform/core/cancel_scope.h"

#include <utility>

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

std::shared_ptr<GCancellable> newCancellable() {
  return std::shared_ptr<GCancellable>(g_cancellable_new(), [](GCancellable* c) { g_object_unref(c); });
}

void cancelChild(GCancellable*, gpointer child) { g_cancellable_cancel(G_CANCELLABLE(child)); }
}  // namespace

bool isCancellation(const std::exception& e) { return dynamic_cast<const Cancellation*>(&e) != nullptr; }

CancelWatch::CancelWatch(GCancellable* cancellable, std::function<void()> fn) {
  _source = g_cancellable_source_new(cancellable);
  auto* boxed = new std::function<void()>(std::move(fn));
  // The source fires once; the function is taken out first since it may destroy this watch.
  g_source_set_callback(
      _source,
      G_SOURCE_FUNC(+[](GCancellable*, gpointer p) -> gboolean {
        auto* f = static_cast<std::function<void()>*>(p);
        auto run = std::exchange(*f, nullptr);
        if (run) run();
        return G_SOURCE_REMOVE;
      }),
      boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  g_source_attach(_source, g_main_context_default());
}

CancelWatch& CancelWatch::operator=(CancelWatch&& o) noexcept {
  if (this != &o) {
    reset();
    _source = std::exchange(o._source, nullptr);
  }
  return *this;
}

void CancelWatch::reset() {
  if (!_source) return;
  // Destroying the source detaches it from the main context, which holds a reference of its own;
  // unref alone would leave the function free to run.
  g_source_destroy(_source);
  g_source_unref(std::exchange(_source, nullptr));
}

CancelScope::CancelScope() : _cancellable(newCancellable()) {}

// A parent that is already cancelled makes g_cancellable_connect run cancelChild at once and
// return 0, so the child starts cancelled and has no handler to disconnect.
CancelScope::CancelScope(const Token& parent) : _cancellable(newCancellable()), _parent(parent) {
  if (!_parent) return;
  // Connected with its own reference, so a parent cancelled from another thread never reaches a
  // freed child.
  _parentHandler = g_cancellable_connect(_parent.cancellable(), G_CALLBACK(cancelChild),
                                         g_object_ref(_cancellable.get()), g_object_unref);
}

CancelScope::~CancelScope() {
  // Cancelling comes before the disconnects, so handlers still registered get to run.
  cancel();
  for (auto id : _handlers) g_cancellable_disconnect(_cancellable.get(), id);
  if (_parentHandler) g_cancellable_disconnect(_parent.cancellable(), _parentHandler);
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
  // 0 means the scope was cancelled after the check above: GIO has already run fn and freed the
  // box, so nothing is left to track.
  if (id) _handlers.push_back(id);
  return id;
}

// Must not be called from a running handler: g_cancellable_disconnect waits for that handler to
// end and would deadlock.
void CancelScope::disconnect(unsigned long id) {
  if (!id) return;
  std::erase(_handlers, id);
  g_cancellable_disconnect(_cancellable.get(), id);
}

}  // namespace korvel
