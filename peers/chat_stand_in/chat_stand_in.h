#pragma once
// An OpenAI-compatible chat-completions stand-in on SoupServer: POST /v1/chat/completions streams
// a scripted answer as server-sent events, a piece every few milliseconds, optionally breaking off
// midway. It also serves files under /files/<name> with their length, in slow pieces, so a
// download's progress can be watched. Runs on the default main context, on 127.0.0.1.
#include <libsoup/soup.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace korvel::peers {

class ChatStandIn {
 public:
  struct Seen {
    std::string authorization;
    std::string body;
  };
  // `port` 0: a free one.
  explicit ChatStandIn(unsigned port = 0);
  ~ChatStandIn();
  ChatStandIn(const ChatStandIn&) = delete;
  ChatStandIn& operator=(const ChatStandIn&) = delete;

  std::string baseUrl() const;
  std::string endpoint() const { return baseUrl() + "/v1/chat/completions"; }

  // The answer, as the pieces it streams in; `dropAfter` pieces, then the connection closes
  // (-1: the whole answer and "[DONE]").
  void setScript(std::vector<std::string> pieces, int dropAfter = -1);
  void setPieceDelayMs(unsigned ms) { _delayMs = ms; }
  // Answers every request with this status and body instead.
  void setFailure(int status, std::string body) { _failStatus = status, _failBody = std::move(body); }
  // Only requests with "Authorization: Bearer <key>" are answered (401 otherwise); empty: any.
  void requireKey(std::string key) { _key = std::move(key); }

  // Answers without end, up to `maxBytes` each: one line that never breaks, or delta after delta.
  enum class Endless { None, NoLineBreaks, Deltas };
  void setEndless(Endless kind, size_t maxBytes = 64u << 20);
  // Answers whose client went away before their end, and answers still going out.
  int abandoned() const;
  int streaming() const;

  void serveFile(const std::string& name, std::string bytes, unsigned pieceBytes = 16384);
  const std::vector<Seen>& seen() const { return _seen; }

 private:
  static void onChat(SoupServer*, SoupServerMessage*, const char*, GHashTable*, gpointer self);
  static void onFile(SoupServer*, SoupServerMessage*, const char*, GHashTable*, gpointer self);

 public:
  struct Stream;

 private:
  void pump(std::shared_ptr<Stream> stream);

  SoupServer* _server;
  unsigned _port = 0;
  std::vector<std::string> _pieces;
  int _dropAfter = -1;
  unsigned _delayMs = 5;
  int _failStatus = 0;
  std::string _failBody;
  std::string _key;
  Endless _endless = Endless::None;
  size_t _endlessMax = 64u << 20;
  std::map<std::string, std::pair<std::string, unsigned>> _files;
  std::vector<Seen> _seen;
  std::vector<std::shared_ptr<Stream>> _streams;
};

}  // namespace korvel::peers
