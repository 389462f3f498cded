/*
 * Runs closures on a GLib thread pool: push moves the closure to the heap because it returns
 * before the job runs, and the worker deletes it afterwards.
 */
#include "platform/image/decode_pool.h"

namespace korvel {

DecodePool::DecodePool(int threads) {
  _pool = g_thread_pool_new(
      [](gpointer data, gpointer) {
        auto* work = static_cast<std::function<void()>*>(data);
        (*work)();
        delete work;
      },
      nullptr, threads, FALSE, nullptr);
}

DecodePool::~DecodePool() { g_thread_pool_free(_pool, FALSE, TRUE); }

void DecodePool::push(std::function<void()> work) {
  g_thread_pool_push(_pool, new std::function<void()>(std::move(work)), nullptr);
}

}  // namespace korvel
