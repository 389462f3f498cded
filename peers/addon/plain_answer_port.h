#pragma once
// A loopback port that answers every connection at once with fixed plain bytes and closes it: a
// client that speaks TLS to it fails its handshake, as with an add-on whose https port serves
// plain HTTP.
#include <string>

typedef struct _GSocketService GSocketService;

namespace korvel::peers {

class PlainAnswerPort {
 public:
  explicit PlainAnswerPort(std::string bytes = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n");
  ~PlainAnswerPort();
  PlainAnswerPort(const PlainAnswerPort&) = delete;
  PlainAnswerPort& operator=(const PlainAnswerPort&) = delete;

  unsigned port() const { return _port; }

 private:
  GSocketService* _service = nullptr;
  unsigned _port = 0;
  std::string _bytes;
};

}  // namespace korvel::peers
