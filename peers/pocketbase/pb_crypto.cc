/*
 * Turns passwords into salted hashes that carry their own parameters and JSON payloads into signed
 * tokens, and checks both. The two share one HMAC-SHA256 helper, and binary parts travel as
 * unpadded URL-safe base64, whose alphabet holds neither the '.' nor the '$' used as separators.
 * Checking splits the text, recomputes the signature or hash and compares it without stopping at
 * the first difference. A wrong number of parts or bad base64 gives nullopt or false, whereas a
 * failing random source throws.
 */
#include "peers/pocketbase/pb_crypto.h"

#include <glib.h>

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace korvel::peers::pb {

using nlohmann::json;

namespace {

constexpr unsigned kIterations = 10000;

std::string hmacSha256(std::string_view key, std::string_view data) {
  GHmac* h = g_hmac_new(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(key.data()), key.size());
  g_hmac_update(h, reinterpret_cast<const guchar*>(data.data()), gssize(data.size()));
  guint8 out[32];
  gsize len = sizeof out;
  g_hmac_get_digest(h, out, &len);
  g_hmac_unref(h);
  return std::string(reinterpret_cast<char*>(out), len);
}

// PBKDF2 (RFC 8018) with HMAC-SHA256, one 32-byte block.
std::string pbkdf2(std::string_view password, std::string_view salt, unsigned iterations) {
  std::string block(salt);
  // This is block number 1 as four big-endian bytes. The length is given because a plain C string
  // would end at the first zero byte.
  block.append("\0\0\0\1", 4);
  std::string u = hmacSha256(password, block);
  std::string out = u;
  // The HMAC above counts as the first round, so 10000 iterations mean 9999 turns here. Each turn
  // hashes the previous result and XORs it into the output.
  for (unsigned i = 1; i < iterations; ++i) {
    u = hmacSha256(password, u);
    for (size_t k = 0; k < out.size(); ++k) out[k] = char(out[k] ^ u[k]);
  }
  return out;
}

// Empty parts are kept: "a..b" gives three parts and an empty text gives one. The callers' checks
// on the number of parts rely on that.
std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t at = s.find(sep, start);
    parts.emplace_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

}  // namespace

std::string base64UrlEncode(std::string_view bytes) {
  gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(b64);
  g_free(b64);
  // The single byte FF encodes as "/w==", which becomes "_w" here.
  for (auto& c : out) {
    if (c == '+') c = '-';
    else if (c == '/') c = '_';
  }
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

std::optional<std::string> base64UrlDecode(std::string_view text) {
  std::string s(text);
  for (auto& c : s) {
    if (c == '-') c = '+';
    else if (c == '_') c = '/';
    else if (!(g_ascii_isalnum(c) || c == '+' || c == '/')) return std::nullopt;
  }
  // A lone leftover character carries six bits, less than a byte, so no encoder produces that
  // length. Padding in the input was already refused above, so the right amount can be added
  // below.
  if (s.size() % 4 == 1) return std::nullopt;
  while (s.size() % 4) s.push_back('=');
  gsize n = 0;
  guchar* raw = g_base64_decode(s.c_str(), &n);
  std::string out(reinterpret_cast<char*>(raw), n);
  g_free(raw);
  return out;
}

// Secrets and salts come from the kernel's generator, not GLib's predictable one.
std::string randomBytes(size_t n) {
  std::string out(n, '\0');
  size_t got = 0;
  // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
  // continues from what it has until the buffer is full.
  while (got < n) {
    ssize_t r = getrandom(out.data() + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("getrandom failed");
    }
    got += size_t(r);
  }
  return out;
}

std::string randomId(size_t length) {
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  // The upper bound is exclusive, so the index runs from 0 to 35 and does not reach the array's
  // terminating zero.
  for (size_t i = 0; i < length; ++i) out.push_back(alphabet[g_random_int_range(0, 36)]);
  return out;
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differences are collected over the whole length instead of returning early, so the time taken
  // does not show where the first mismatch is.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The signature covers the encoded text, not the JSON, so checking needs no identical
// re-serialisation. The caller must put "exp" into the payload, because verifyToken refuses a
// token without it.
std::string signToken(const json& payload, std::string_view secret) {
  static const json header = {{"alg", "HS256"}, {"typ", "JWT"}};
  std::string signingInput = base64UrlEncode(header.dump()) + "." + base64UrlEncode(payload.dump());
  return signingInput + "." + base64UrlEncode(hmacSha256(secret, signingInput));
}

std::optional<json> verifyToken(std::string_view token, std::string_view secret) {
  auto parts = split(token, '.');
  if (parts.size() != 3) return std::nullopt;
  // The signature is checked before anything is decoded, so the JSON parser sees only content
  // signed with this secret.
  std::string expected = base64UrlEncode(hmacSha256(secret, parts[0] + "." + parts[1]));
  if (!constantTimeEquals(expected, parts[2])) return std::nullopt;
  auto header = base64UrlDecode(parts[0]);
  auto body = base64UrlDecode(parts[1]);
  if (!header || !body) return std::nullopt;
  json h = json::parse(*header, nullptr, false);
  json p = json::parse(*body, nullptr, false);
  if (!h.is_object() || h.value("alg", "") != "HS256" || !p.is_object()) return std::nullopt;
  if (!p.contains("exp") || !p["exp"].is_number()) return std::nullopt;
  // "exp" is in seconds and the clock in microseconds, hence the division. A token whose expiry
  // equals the current time already counts as expired.
  if (p["exp"].get<double>() <= double(g_get_real_time()) / 1e6) return std::nullopt;
  return p;
}

std::string hashPassword(std::string_view password) {
  std::string salt = randomBytes(16);
  return "pbkdf2_sha256$" + std::to_string(kIterations) + "$" + base64UrlEncode(salt) + "$" +
         base64UrlEncode(pbkdf2(password, salt, kIterations));
}

bool checkPassword(std::string_view password, std::string_view stored) {
  auto parts = split(stored, '$');
  if (parts.size() != 4 || parts[0] != "pbkdf2_sha256") return false;
  unsigned iterations = unsigned(std::strtoul(parts[1].c_str(), nullptr, 10));
  auto salt = base64UrlDecode(parts[2]);
  auto want = base64UrlDecode(parts[3]);
  // The count comes from the stored text, so hashes made with another count can still be checked.
  // The upper limit keeps a damaged entry from occupying the process for a very long time.
  if (!salt || !want || iterations == 0 || iterations > 10'000'000) return false;
  return constantTimeEquals(pbkdf2(password, *salt, iterations), *want);
}

}  // namespace korvel::peers::pb
