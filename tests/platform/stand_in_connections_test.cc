// Stand-ins close connections from their side, so a long test run or the dev stack never runs
// out of descriptors (SoupServer in libsoup 3.2 keeps the socket of a connection its client
// closes).
#include <gtest/gtest.h>
#include <glib.h>

#include "peers/addon/addon_stand_in.h"
#include "platform/core/async.h"
#include "platform/http/http_client.h"

using namespace korvel;
using korvel::peers::AddonStandIn;
using korvel::peers::Reply;

namespace {

size_t openDescriptors() {
  size_t n = 0;
  if (GDir* dir = g_dir_open("/proc/self/fd", 0, nullptr)) {
    while (g_dir_read_name(dir)) ++n;
    g_dir_close(dir);
  }
  return n;
}

// `clients` clients in turn, each sending `perClient` requests and then going away, which closes
// whatever connections it still keeps.
size_t descriptorsLeftAfter(AddonStandIn& server, int clients, int perClient) {
  size_t before = openDescriptors();
  for (int c = 0; c < clients; ++c) {
    HttpClient client;
    for (int i = 0; i < perClient; ++i) EXPECT_EQ(blockOn(client.get(server.baseUrl() + "/ping")).status, 200);
  }
  // Let the server see every close.
  pumpUntil([] { return false; }, 200);
  size_t after = openDescriptors();
  return after > before ? after - before : 0;
}

}  // namespace

TEST(StandInConnections, ServerSideClosesLeaveNoSocketsBehind) {
  AddonStandIn server;
  server.reply("/ping", Reply{200, "pong", "text/plain"});
  // Kept alive instead, each client's close would leave one socket here (measured: ~100).
  EXPECT_LE(descriptorsLeftAfter(server, 100, 5), 5u);
  EXPECT_EQ(server.connectionsSeen(), 500u);
}
