/*
 * Holds back or breaks HTTP replies on a libsoup server. Delayed, hung and dripping replies share
 * one path: hold() pauses the message and watches its socket, a timer (none for a hang) later
 * finishes or feeds it, and release() undoes what hold() set up. Each held message is a
 * heap-allocated Held listed in the gate's State, which also counts connections. Timers and socket
 * watches run on the default main context, so that loop has to be running for them to fire.
 */
#include "peers/common/reply_gate.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace korvel::peers {

namespace {
GQuark requestsQuark() {
  static GQuark q = g_quark_from_static_string("korvel-stand-in-requests");
  return q;
}
}  // namespace

// Signal handlers and held messages keep its plain address, so it lives on the heap and must stay
// put until ~ReplyGate has detached them.
struct ReplyGate::State {
  SoupServer* server = nullptr;
  gulong readHandler = 0;
  unsigned requestsPerConnection = 1;
  size_t connections = 0;

  // A message held back: for its delay, for good (a hang), or between the bytes of a drip.
  struct Held {
    State* state;
    SoupServerMessage* msg;
    Answer answer;  // empty for a hang or a drip
    unsigned dripMs = 0;
    guint source = 0;
    GSource* hangUp = nullptr;  // a paused message reads nothing, so the socket is watched by hand
    // Set once the message finished or lost its client; from then on the timers must not write to
    // it.
    bool gone = false;
    gulong finishedHandler = 0, disconnectedHandler = 0;
  };
  std::vector<Held*> held;

  static void onRequestRead(SoupServer*, SoupServerMessage* msg, gpointer p) {
    auto* self = static_cast<State*>(p);
    GSocket* socket = soup_server_message_get_socket(msg);
    if (!socket) return;
    // Qdata that was never set reads as 0, so the first request on a socket gives 1. With a limit
    // of 2, request 1 counts a new connection and request 2 gets the "Connection: close" header.
    auto served = GPOINTER_TO_UINT(g_object_get_qdata(G_OBJECT(socket), requestsQuark())) + 1;
    g_object_set_qdata(G_OBJECT(socket), requestsQuark(), GUINT_TO_POINTER(served));
    if (served == 1) ++self->connections;
    if (served >= self->requestsPerConnection)
      soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection", "close");
  }

  // Takes its own reference to the message, so the pointer stays valid until release() even if
  // libsoup drops its own.
  Held* hold(SoupServerMessage* msg) {
    auto* h = new Held{this, msg};
    g_object_ref(msg);
    soup_server_message_pause(msg);
    auto markGone = +[](SoupServerMessage*, gpointer p) { static_cast<Held*>(p)->gone = true; };
    h->finishedHandler = g_signal_connect(msg, "finished", G_CALLBACK(markGone), h);
    h->disconnectedHandler = g_signal_connect(msg, "disconnected", G_CALLBACK(markGone), h);
    if (GSocket* socket = soup_server_message_get_socket(msg)) {
      h->hangUp = g_socket_create_source(socket, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), nullptr);
      g_source_set_callback(h->hangUp, G_SOURCE_FUNC(+[](GSocket* s, GIOCondition, gpointer p) -> gboolean {
                              return onHangUp(s, static_cast<Held*>(p));
                            }),
                            h, nullptr);
      g_source_attach(h->hangUp, g_main_context_default());
    }
    held.push_back(h);
    return h;
  }

  // The client closed its end while its request was held: let the message go and close ours, so
  // the socket is not left behind.
  static gboolean onHangUp(GSocket* socket, Held* h) {
    char byte;
    GInputVector v{&byte, 1};
    gint flags = G_SOCKET_MSG_PEEK;
    // Peeking leaves the byte in the socket, so a pipelined request is still there for libsoup; 0
    // (end of stream) or an error counts as a hang-up.
    gssize n = g_socket_receive_message(socket, nullptr, &v, 1, nullptr, nullptr, &flags, nullptr, nullptr);
    if (n > 0) {
      // More requests pipelined behind this one; nothing to say about the client yet.
      g_source_unref(std::exchange(h->hangUp, nullptr));
      return G_SOURCE_REMOVE;
    }
    // Nulled here so release() does not drop the same reference twice; returning G_SOURCE_REMOVE
    // detaches the source.
    g_source_unref(std::exchange(h->hangUp, nullptr));
    h->gone = true;
    SoupServerMessage* msg = h->msg;
    // release() gives up the held reference, and the message is still needed to steal its
    // connection.
    g_object_ref(msg);
    release(h);
    if (GIOStream* stream = soup_server_message_steal_connection(msg)) {
      g_io_stream_close(stream, nullptr, nullptr);
      g_object_unref(stream);
    }
    g_object_unref(msg);
    return G_SOURCE_REMOVE;
  }

  static void release(Held* h) {
    std::erase(h->state->held, h);
    if (h->source) g_source_remove(h->source);
    if (h->hangUp) {
      g_source_destroy(h->hangUp);
      g_source_unref(h->hangUp);
    }
    g_signal_handler_disconnect(h->msg, h->finishedHandler);
    g_signal_handler_disconnect(h->msg, h->disconnectedHandler);
    g_object_unref(h->msg);
    delete h;
  }

  static gboolean onDelay(gpointer p) {
    auto* h = static_cast<Held*>(p);
    // The timer ends through this call's return value, so release() must not remove it as well.
    h->source = 0;
    if (!h->gone) {
      h->answer(h->msg);
      // An answer that broke the connection off took the message's I/O with it.
      if (!h->gone && soup_server_message_get_socket(h->msg)) soup_server_message_unpause(h->msg);
    }
    release(h);
    return G_SOURCE_REMOVE;
  }

  static gboolean onDrip(gpointer p) {
    auto* h = static_cast<Held*>(p);
    if (h->gone) {
      h->source = 0;
      release(h);
      return G_SOURCE_REMOVE;
    }
    // The literal needs no copy. Unpausing lets libsoup send this byte, and as the body is never
    // marked complete the reply stays open for the next one.
    soup_message_body_append(soup_server_message_get_response_body(h->msg), SOUP_MEMORY_STATIC, " ", 1);
    soup_server_message_unpause(h->msg);
    return G_SOURCE_CONTINUE;
  }
};

ReplyGate::ReplyGate(SoupServer* server) : _state(std::make_shared<State>()) {
  _state->server = server;
  _state->readHandler = g_signal_connect(server, "request-read", G_CALLBACK(&State::onRequestRead), _state.get());
}

ReplyGate::~ReplyGate() {
  while (!_state->held.empty()) State::release(_state->held.back());
  // Without this the server would go on calling onRequestRead with a freed State.
  g_signal_handler_disconnect(_state->server, _state->readHandler);
}

void ReplyGate::later(SoupServerMessage* msg, unsigned ms, Answer answer) {
  if (ms == 0) {
    answer(msg);
    return;
  }
  auto* h = _state->hold(msg);
  h->answer = std::move(answer);
  h->source = g_timeout_add(ms, &State::onDelay, h);
}

void ReplyGate::hang(SoupServerMessage* msg) { _state->hold(msg); }

void ReplyGate::drip(SoupServerMessage* msg, unsigned everyMs) {
  soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
  auto* headers = soup_server_message_get_response_headers(msg);
  soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
  soup_message_headers_set_content_type(headers, "application/json", nullptr);
  auto* h = _state->hold(msg);
  h->dripMs = std::max(1u, everyMs);
  h->source = g_timeout_add(h->dripMs, &State::onDrip, h);
}

void ReplyGate::dropMidReply(SoupServerMessage* msg) {
  GIOStream* stream = soup_server_message_steal_connection(msg);
  if (!stream) return;
  static const char partial[] =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 4096\r\n\r\n{\"";
  // The header promises 4096 body bytes but only two follow, and sizeof - 1 leaves out the
  // terminating NUL.
  g_output_stream_write_all(g_io_stream_get_output_stream(stream), partial, sizeof partial - 1, nullptr, nullptr,
                            nullptr);
  g_io_stream_close(stream, nullptr, nullptr);
  g_object_unref(stream);
}

void ReplyGate::setRequestsPerConnection(unsigned n) { _state->requestsPerConnection = std::max(1u, n); }
size_t ReplyGate::connectionsSeen() const { return _state->connections; }
size_t ReplyGate::held() const { return _state->held.size(); }

}  // namespace korvel::peers
