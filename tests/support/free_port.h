#pragma once
// A loopback TCP port nobody listens on right now, for a server a test starts later or for
// showing that nothing answers there. 0 when none could be had. Header only: benchmarks use it too.
#include <gio/gio.h>

namespace korvel::test {

inline unsigned freeLoopbackPort() {
  GSocket* s = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
  if (!s) return 0;
  GInetAddress* lo = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* at = g_inet_socket_address_new(lo, 0);
  unsigned port = 0;
  if (g_socket_bind(s, at, TRUE, nullptr)) {
    if (GSocketAddress* bound = g_socket_get_local_address(s, nullptr)) {
      port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
      g_object_unref(bound);
    }
  }
  g_object_unref(at);
  g_object_unref(lo);
  g_socket_close(s, nullptr);
  g_object_unref(s);
  return port;
}

}  // namespace korvel::test
