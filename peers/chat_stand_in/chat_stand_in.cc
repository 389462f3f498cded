/*
 * Streams canned answers slowly over libsoup, with one timer per answer. A request handler that
 * has something to send builds a Stream of ready-made chunks and hands it to pump, which pauses
 * the message and starts the timer. From then on tick appends to the body at each firing until it
 * is complete, the connection is cut or the client has gone. Streams stay in _streams until the
 * ChatStandIn dies, which keeps the bare pointer held by the "finished" handler valid and lets
 * abandoned and streaming count them. Nothing is locked, so calls belong on the thread that runs
 * the main context.
 */
#include "peers/chat_stand_in/chat_stand_in.h"

#include <nlohmann/json.hpp>

#include "peers/common/loopback_listen.h"

namespace korvel::peers {

struct ChatStandIn::Stream {
  SoupServerMessage* msg;
  std::vector<std::string> chunks;  // SSE frames, or file pieces
  size_t next = 0;
  // -1 sends the whole body; 0 cuts the connection before the first chunk.
  int dropAfter = -1;
  // Set once msg must not be touched again: the client left, the connection was cut or the body
  // was completed.
  bool gone = false;
  bool completed = false;  // the whole body went out
  // Back to 0 when the source ends, so the destructor does not remove an id GLib no longer knows.
  guint timer = 0;
  std::string repeat;      // an endless answer: these bytes again on every tick
  // sent counts the repeated bytes alone, not the chunks before them.
  size_t sent = 0, maxBytes = 0;
  int repeatsPerTick = 1;
};

ChatStandIn::ChatStandIn(unsigned port) : _server(soup_server_new("server-header", "chat-stand-in", nullptr)) {
  soup_server_add_handler(_server, "/v1/chat/completions", &ChatStandIn::onChat, this, nullptr);
  soup_server_add_handler(_server, "/files", &ChatStandIn::onFile, this, nullptr);
  _port = listenOnLoopback(_server, port, "chat stand-in");
}

// Timers go before the disconnect, since a later tick would touch messages the server has let go
// of. Removing a source also runs dropHolder, which frees the timer's share of the Stream.
ChatStandIn::~ChatStandIn() {
  for (auto& s : _streams) {
    if (s->timer) g_source_remove(s->timer);
    s->gone = true;
  }
  soup_server_disconnect(_server);
  g_object_unref(_server);
}

std::string ChatStandIn::baseUrl() const { return "http://127.0.0.1:" + std::to_string(_port); }

// Each request builds its own frames, so a new script leaves answers already streaming as they
// are.
void ChatStandIn::setScript(std::vector<std::string> pieces, int dropAfter) {
  _pieces = std::move(pieces);
  _dropAfter = dropAfter;
}

void ChatStandIn::serveFile(const std::string& name, std::string bytes, unsigned pieceBytes) {
  _files[name] = {std::move(bytes), pieceBytes};
}

namespace {
gboolean tick(gpointer p);
void dropHolder(gpointer p);
}  // namespace

// The pause holds the response back until tick has put something in the body. The timer owns a
// shared_ptr on the heap, which dropHolder deletes when the source ends.
void ChatStandIn::pump(std::shared_ptr<Stream> s) {
  soup_server_message_pause(s->msg);
  g_signal_connect(s->msg, "finished", G_CALLBACK(+[](SoupServerMessage*, gpointer data) {
    static_cast<Stream*>(data)->gone = true;
  }), s.get());
  s->timer = g_timeout_add_full(G_PRIORITY_DEFAULT, _delayMs, &tick, new std::shared_ptr<Stream>(s), &dropHolder);
  _streams.push_back(std::move(s));
}

namespace {
void dropHolder(gpointer p) { delete static_cast<std::shared_ptr<ChatStandIn::Stream>*>(p); }

gboolean tick(gpointer p) {
  auto s = *static_cast<std::shared_ptr<ChatStandIn::Stream>*>(p);
  // Has to come before any use of msg, which may be freed once "finished" has fired.
  if (s->gone) {
    s->timer = 0;
    return G_SOURCE_REMOVE;
  }
  SoupMessageBody* body = soup_server_message_get_response_body(s->msg);
  // With dropAfter 2, two ticks send chunks 0 and 1 and the third cuts. The closing frames count
  // as chunks, and a value above the chunk count never triggers.
  if (s->dropAfter >= 0 && static_cast<int>(s->next) >= s->dropAfter) {
    // The connection breaks mid-answer.
    s->gone = true;
    s->timer = 0;
    if (GIOStream* io = soup_server_message_steal_connection(s->msg)) {
      g_io_stream_close(io, nullptr, nullptr);
      g_object_unref(io);
    }
    return G_SOURCE_REMOVE;
  }
  if (s->next < s->chunks.size()) {
    const auto& c = s->chunks[s->next++];
    soup_message_body_append(body, SOUP_MEMORY_COPY, c.data(), c.size());
    // libsoup pauses the message again when the body runs dry, so each append needs its own
    // unpause.
    soup_server_message_unpause(s->msg);
    return G_SOURCE_CONTINUE;
  }
  // Endless, up to the cap: a stand-in never runs for ever, even for a client that never stops.
  if (!s->repeat.empty() && s->sent < s->maxBytes) {
    // The cap is tested before each append, so the total can pass it by less than one repeat. With
    // NoLineBreaks and the default cap, a tick adds 16 times 64 KiB, or 1 MiB, and 64 such ticks
    // reach the cap.
    for (int i = 0; i < s->repeatsPerTick && s->sent < s->maxBytes; ++i) {
      soup_message_body_append(body, SOUP_MEMORY_COPY, s->repeat.data(), s->repeat.size());
      s->sent += s->repeat.size();
    }
    soup_server_message_unpause(s->msg);
    return G_SOURCE_CONTINUE;
  }
  soup_message_body_complete(body);
  soup_server_message_unpause(s->msg);
  s->gone = true;
  s->completed = true;
  s->timer = 0;
  return G_SOURCE_REMOVE;
}
}  // namespace

void ChatStandIn::setEndless(Endless kind, size_t maxBytes) {
  _endless = kind;
  _endlessMax = maxBytes;
}

// Cuts made by dropAfter count as well, since they too end without completed.
int ChatStandIn::abandoned() const {
  int n = 0;
  for (const auto& s : _streams)
    if (s->gone && !s->completed) ++n;
  return n;
}

int ChatStandIn::streaming() const {
  int n = 0;
  for (const auto& s : _streams)
    if (!s->gone) ++n;
  return n;
}

// The request is recorded before the checks, so refused ones appear in seen too. Method, key and
// set failure are tested in that order: a wrong key gets 401 even while a failure is set.
void ChatStandIn::onChat(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer data) {
  auto* self = static_cast<ChatStandIn*>(data);
  SoupMessageHeaders* req = soup_server_message_get_request_headers(msg);
  const char* auth = soup_message_headers_get_one(req, "Authorization");
  SoupMessageBody* reqBody = soup_server_message_get_request_body(msg);
  GBytes* bytes = soup_message_body_flatten(reqBody);
  gsize n = 0;
  const char* d = static_cast<const char*>(g_bytes_get_data(bytes, &n));
  self->_seen.push_back({auth ? auth : "", std::string(d ? d : "", n)});
  g_bytes_unref(bytes);
  if (std::string(soup_server_message_get_method(msg)) != "POST") {
    soup_server_message_set_status(msg, 405, nullptr);
    return;
  }
  if (!self->_key.empty() && (!auth || std::string(auth) != "Bearer " + self->_key)) {
    soup_server_message_set_status(msg, 401, nullptr);
    soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY,
                                     R"({"error":{"message":"bad key"}})", 30);
    return;
  }
  if (self->_failStatus) {
    soup_server_message_set_status(msg, self->_failStatus, nullptr);
    soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, self->_failBody.data(),
                                     self->_failBody.size());
    return;
  }
  auto s = std::make_shared<Stream>();
  s->msg = msg;
  s->dropAfter = self->_dropAfter;
  s->maxBytes = self->_endlessMax;
  if (self->_endless == Endless::NoLineBreaks) {
    // One event that never ends its line.
    s->chunks.push_back("data: {\"choices\":[{\"delta\":{\"content\":\"");
    s->repeat = std::string(64 * 1024, 'a');
    s->repeatsPerTick = 16;
  } else if (self->_endless == Endless::Deltas) {
    nlohmann::json frame = {{"choices", {{{"index", 0}, {"delta", {{"content", "more and more "}}}, {"finish_reason", nullptr}}}}};
    std::string one = "data: " + frame.dump() + "\n\n";
    for (int i = 0; i < 64; ++i) s->repeat += one;
  }
  // The endless kinds ignore the script and send neither a "stop" frame nor "[DONE]".
  for (const auto& piece : self->_endless == Endless::None ? self->_pieces : std::vector<std::string>{}) {
    nlohmann::json frame = {{"id", "chatcmpl-1"},
                            {"object", "chat.completion.chunk"},
                            {"choices", {{{"index", 0}, {"delta", {{"content", piece}}}, {"finish_reason", nullptr}}}}};
    s->chunks.push_back("data: " + frame.dump() + "\n\n");
  }
  if (self->_endless == Endless::None) {
    nlohmann::json last = {{"choices", {{{"index", 0}, {"delta", nlohmann::json::object()}, {"finish_reason", "stop"}}}}};
    s->chunks.push_back("data: " + last.dump() + "\n\n");
    s->chunks.push_back("data: [DONE]\n\n");
  }
  soup_server_message_set_status(msg, 200, nullptr);
  SoupMessageHeaders* h = soup_server_message_get_response_headers(msg);
  soup_message_headers_set_content_type(h, "text/event-stream", nullptr);
  soup_message_headers_set_encoding(h, SOUP_ENCODING_CHUNKED);
  self->pump(std::move(s));
}

void ChatStandIn::onFile(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
  auto* self = static_cast<ChatStandIn*>(data);
  // "/files/a.pdf" gives "a.pdf"; a path shorter than the prefix, such as "/files", is looked up
  // whole.
  std::string name = std::string(path).substr(std::string("/files/").size() <= std::string(path).size() ? 7 : 0);
  auto it = self->_files.find(name);
  if (it == self->_files.end()) {
    soup_server_message_set_status(msg, 404, nullptr);
    return;
  }
  const auto& [bytes, pieceBytes] = it->second;
  auto s = std::make_shared<Stream>();
  s->msg = msg;
  // 40000 bytes in pieces of 16384 give 16384, 16384 and 7232. An empty file has no chunks, so its
  // first tick completes the body.
  for (size_t i = 0; i < bytes.size(); i += pieceBytes) s->chunks.push_back(bytes.substr(i, pieceBytes));
  soup_server_message_set_status(msg, 200, nullptr);
  SoupMessageHeaders* h = soup_server_message_get_response_headers(msg);
  soup_message_headers_set_content_type(h, "application/pdf", nullptr);
  soup_message_headers_set_content_length(h, static_cast<goffset>(bytes.size()));
  self->pump(std::move(s));
}

}  // namespace korvel::peers
