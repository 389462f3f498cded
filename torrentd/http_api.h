#pragma once
// The engine's HTTP interface, on 127.0.0.1 only. A request whose Host is not a loopback name is
// refused (a web page must not reach it through DNS rebinding), so is one a page sent (Origin,
// Sec-Fetch-Site), and every call but a stream read needs the engine's secret.
#include <libsoup/soup.h>

#include <string>

#include "torrentd/engine.h"

namespace korvel::torrentd {

// Host header values allowed: 127.0.0.1, localhost or [::1], with or without a port.
bool isLoopbackHost(const char* host);
// The name alone: 127.0.0.1, localhost, ::1 or [::1].
bool isLoopbackName(const char* host);

class HttpApi {
 public:
  // `secret`: what kSecretHeader must carry.
  HttpApi(Engine& engine, std::string secret, unsigned metadataWaitMs = 20000);
  ~HttpApi();
  HttpApi(const HttpApi&) = delete;
  HttpApi& operator=(const HttpApi&) = delete;

  // Listens on 127.0.0.1:`port` (0: a free one); the port, or throws.
  unsigned listen(unsigned port);

 private:
  static void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self);
  static void requestStarted(SoupServer*, SoupServerMessage* msg, gpointer self);
  void route(SoupServerMessage* msg, const std::string& path);

  Engine& _engine;
  std::string _secret;
  unsigned _port = 0;
  unsigned _metadataWaitMs;
  SoupServer* _server;
};

}  // namespace korvel::torrentd
