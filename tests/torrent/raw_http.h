#pragma once
// HTTP written by hand over a plain socket, for what no well-behaved client sends: the requests
// of a web page, doubled headers, absolute targets, bodies larger than they should be.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace korvel::test {

class RawConnection {
 public:
  // `receiveBuffer` > 0 keeps what the other side can push ahead of our reads small.
  explicit RawConnection(unsigned port, int receiveBuffer = 0) {
    _fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) setsockopt(_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    timeval limit{30, 0};
    setsockopt(_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(_fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(uint16_t(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(_fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
      close(_fd);
      _fd = -1;
    }
  }
  ~RawConnection() {
    if (_fd >= 0) close(_fd);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool ok() const { return _fd >= 0; }
  // False once the other side has closed or reset the connection.
  bool send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::send(_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += size_t(n);
    }
    return true;
  }
  // Up to `n` bytes; fewer at the end of the stream.
  std::string read(size_t n) {
    std::string out;
    char buf[65536];
    while (out.size() < n) {
      ssize_t got = recv(_fd, buf, std::min(sizeof buf, n - out.size()), 0);
      if (got <= 0) break;
      out.append(buf, size_t(got));
    }
    return out;
  }
  // What one read gets: 0 at the end, -1 on a failure.
  ssize_t receive(char* buf, size_t n) { return recv(_fd, buf, n, 0); }
  // Everything until the other side closes.
  std::string readAll() { return read(size_t(1) << 40); }

 private:
  int _fd = -1;
};

// One request on a fresh connection and the whole answer (the engine closes after each).
inline std::string rawExchange(unsigned port, const std::string& request) {
  RawConnection c(port);
  if (!c.ok() || !c.send(request)) return "";
  return c.readAll();
}

// 403 for "HTTP/1.1 403 Forbidden..."; 0 when there is no status line.
inline int statusOf(const std::string& answer) {
  if (answer.rfind("HTTP/1.", 0) != 0 || answer.size() < 12) return 0;
  return std::atoi(answer.substr(9, 3).c_str());
}

inline std::string bodyOf(const std::string& answer) {
  size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? "" : answer.substr(end + 4);
}

}  // namespace korvel::test
