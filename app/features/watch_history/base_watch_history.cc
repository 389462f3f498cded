/*
 * Keeps the shared service pointer in a function-local static, made on first use; instance()
 * copies it out and setInstance() replaces it.
 */
#include "app/features/watch_history/base_watch_history.h"

namespace korvel {
namespace {
std::shared_ptr<BaseWatchHistory>& slot() {
  static std::shared_ptr<BaseWatchHistory> current;
  return current;
}
}  // namespace

std::shared_ptr<BaseWatchHistory> BaseWatchHistory::instance() { return slot(); }
void BaseWatchHistory::setInstance(std::shared_ptr<BaseWatchHistory> service) { slot() = std::move(service); }

}  // namespace korvel
