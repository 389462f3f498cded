/*
 * Answers TCP connections on an IPv4 loopback port with one fixed run of bytes, then closes them
 * without reading what the client sent. The constructor binds the port and connects the handler,
 * which a GLib main loop must run. The handler reads the bytes through a pointer into the object,
 * so the object must stay in place while it listens.
 */
#include "peers/addon/plain_answer_port.h"

#include <gio/gio.h>

#include <stdexcept>

namespace korvel::peers {

namespace {
gboolean onIncoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
  const auto* bytes = static_cast<const std::string*>(data);
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
  g_output_stream_write_all(out, bytes->data(), bytes->size(), nullptr, nullptr, nullptr);
  g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
  return TRUE;
}
}  // namespace

PlainAnswerPort::PlainAnswerPort(std::string bytes) : _bytes(std::move(bytes)) {
  _service = g_socket_service_new();
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  // Port 0 lets the system pick a free port, which comes back in `bound`.
  GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
  g_object_unref(loopback);
  GSocketAddress* bound = nullptr;
  GError* error = nullptr;
  bool ok = g_socket_listener_add_address(G_SOCKET_LISTENER(_service), address, G_SOCKET_TYPE_STREAM,
                                          G_SOCKET_PROTOCOL_TCP, nullptr, &bound, &error);
  g_object_unref(address);
  if (!ok) {
    std::string message = error ? error->message : "cannot listen";
    g_clear_error(&error);
    throw std::runtime_error(message);
  }
  _port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  g_object_unref(bound);
  g_signal_connect(_service, "incoming", G_CALLBACK(onIncoming), &_bytes);
  g_socket_service_start(_service);
}

PlainAnswerPort::~PlainAnswerPort() {
  // Stopping only ends accepting; closing the listener releases the port.
  g_socket_service_stop(_service);
  g_socket_listener_close(G_SOCKET_LISTENER(_service));
  g_object_unref(_service);
}

}  // namespace korvel::peers
