#pragma once
// The engine's HTTP interface, on 127.0.0.1 only. It has no authentication, so a request whose
// Host is not a loopback name is refused: a web page must not reach it through DNS rebinding.
#include <libsoup/soup.h>

#include <string>

#include "torrentd/engine.h"

namespace korvel::torrentd {

// Host header values allowed: 127.0.0.1, localhost or [::1], with or without a port.
bool isLoopbackHost(const char* host);

class HttpApi {
 public:
  HttpApi(Engine& engine, unsigned metadataWaitMs = 20000);
  ~HttpApi();
  HttpApi(const HttpApi&) = delete;
  HttpApi& operator=(const HttpApi&) = delete;

  // Listens on 127.0.0.1:`port` (0: a free one); the port, or throws.
  unsigned listen(unsigned port);

 private:
  static void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self);
  void route(SoupServerMessage* msg, const std::string& path);

  Engine& _engine;
  unsigned _metadataWaitMs;
  SoupServer* _server;
};

}  // namespace korvel::torrentd
