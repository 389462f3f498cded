#pragma once
// Who may drive the engine: a per-start secret that only the user's own programs can read (a
// 0600 file under the runtime folder), and the origin checks that keep web pages out. A page can
// send simple requests to loopback addresses but cannot set a custom header without a preflight,
// which gets no CORS approval here.
#include <string>

namespace korvel::torrentd {

// The header every API call other than a stream read carries.
inline constexpr const char* kSecretHeader = "X-Korvel-Engine-Secret";

// 64 hexadecimal characters from the system's random source; throws when it cannot be read.
std::string newSecret();

// $XDG_RUNTIME_DIR/korvel-torrentd/<port>.secret (the user's runtime folder as GLib finds it).
std::string secretFilePath(unsigned port);

// Writes `secret` where only the user can read it; throws on failure.
void writeSecretFile(const std::string& path, const std::string& secret);

// Equal texts, in a time that does not tell how much of them matched.
bool sameSecret(const std::string& a, const std::string& b);

// "http://127.0.0.1:<port>", "http://localhost:<port>" or "http://[::1]:<port>".
bool isOwnOrigin(const char* origin, unsigned port);

}  // namespace korvel::torrentd
