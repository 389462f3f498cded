/*
 * Makes the secret as hex text, names and writes the per-port file that holds it, and compares a
 * request's secret and Origin header with the engine's own, the caller carrying the secret from
 * one step to the next.
 */
#include "torrentd/access.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/random.h>

#include <stdexcept>

namespace korvel::torrentd {

std::string newSecret() {
  unsigned char bytes[32];
  size_t got = 0;
  // getrandom may hand over fewer bytes than asked for, so the loop asks again for the rest.
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) throw std::runtime_error("no random bytes for the engine's secret");
    got += size_t(n);
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

std::string secretFilePath(unsigned port) {
  return std::string(g_get_user_runtime_dir()) + "/korvel-torrentd/" + std::to_string(port) + ".secret";
}

void writeSecretFile(const std::string& path, const std::string& secret) {
  gchar* dir = g_path_get_dirname(path.c_str());
  g_mkdir_with_parents(dir, 0700);
  // Creating leaves the mode of a folder that already exists alone, so it is set here as well.
  g_chmod(dir, 0700);
  g_free(dir);
  GError* error = nullptr;
  // Written to a new file and renamed over: never into a file or link someone else left there.
  if (!g_file_set_contents_full(path.c_str(), secret.data(), gssize(secret.size()), G_FILE_SET_CONTENTS_CONSISTENT,
                                0600, &error)) {
    std::string message = error->message;
    g_clear_error(&error);
    throw std::runtime_error("cannot write the engine's secret: " + message);
  }
}

bool sameSecret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // No early exit: one differing bit anywhere leaves diff non-zero.
  for (size_t i = 0; i < a.size(); ++i) diff |= (unsigned char)(a[i] ^ b[i]);
  return diff == 0;
}

bool isOwnOrigin(const char* origin, unsigned port) {
  if (!origin) return false;
  std::string o = origin;
  std::string p = ":" + std::to_string(port);
  for (const char* host : {"http://127.0.0.1", "http://localhost", "http://[::1]"})
    if (o == host + p) return true;
  return false;
}

}  // namespace korvel::torrentd
