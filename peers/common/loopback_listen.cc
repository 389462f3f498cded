/*
 * Binds a libsoup server to the IPv4 loopback and reads the port back from the server's own list
 * of URIs.
 */
#include "peers/common/loopback_listen.h"

#include <stdexcept>

namespace korvel::peers {

unsigned listenOnLoopback(SoupServer* server, unsigned port, const std::string& who) {
  GError* err = nullptr;
  if (!soup_server_listen_local(server, port, SOUP_SERVER_LISTEN_IPV4_ONLY, &err)) {
    std::string msg = err ? err->message : "listen failed";
    g_clear_error(&err);
    g_object_unref(server);
    throw std::runtime_error(who + ": " + msg);
  }
  // Stays 0 if the server reports no URI after it starts listening.
  unsigned bound = 0;
  GSList* uris = soup_server_get_uris(server);
  if (uris) bound = unsigned(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return bound;
}

}  // namespace korvel::peers
