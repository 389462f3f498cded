/*
 * Provides the shared QueryClient, built on the first instance() call.
 */
#include "platform/state/query_client.h"

namespace korvel {
QueryClient& QueryClient::instance() {
  static QueryClient client;
  return client;
}
}  // namespace korvel
