#pragma once
// How a stand-in's answers leave it: at once, after a delay, or with a fault (a hang, a drip, a
// connection broken mid-answer); and how long a connection lives. Shared by every stand-in.
#include <glib.h>
#include <libsoup/soup.h>

#include <functional>
#include <memory>

namespace korvel::peers {

class ReplyGate {
 public:
  using Answer = std::function<void(SoupServerMessage*)>;

  // Hooks `server` (borrowed, it must outlive the gate) to count connections and set their policy.
  explicit ReplyGate(SoupServer* server);
  // Lets go of every message still held; their clients see the connection close.
  ~ReplyGate();
  ReplyGate(const ReplyGate&) = delete;
  ReplyGate& operator=(const ReplyGate&) = delete;

  // Calls `answer` after `ms` (at once for 0) unless the client went away first.
  void later(SoupServerMessage* msg, unsigned ms, Answer answer);
  // Accepts the request and never answers while the gate lives.
  void hang(SoupServerMessage* msg);
  // Answers 200 with a chunked body of one byte every `everyMs`, never ending.
  void drip(SoupServerMessage* msg, unsigned everyMs);
  // Breaks the connection off partway through a 200 answer. (Closing before any byte would let
  // libsoup quietly resend an idempotent request on a reused connection, hiding the fault.)
  static void dropMidReply(SoupServerMessage* msg);

  // How many requests one connection serves before the server closes it. The default, 1, closes
  // every connection from the server's side after its answer: libsoup 3.2's SoupServer leaks the
  // socket of a connection its client closes, and stops answering once the process runs out of
  // descriptors. Tests of connection reuse raise it.
  void setRequestsPerConnection(unsigned n);
  // Connections that brought at least one request so far.
  size_t connectionsSeen() const;
  size_t held() const;

  struct State;

 private:
  std::shared_ptr<State> _state;
};

}  // namespace korvel::peers
