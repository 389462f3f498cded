#include "app/features/doc_viewer/torrent/torrent_engine_access.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/http/url_redaction.h"
#include "platform/http/web_url.h"

namespace korvel {

std::string torrentEngineSecretPath(int port) {
  return std::string(g_get_user_runtime_dir()) + "/korvel-torrentd/" + std::to_string(port) + ".secret";
}

std::string torrentEngineSecret(const std::string& engine) {
  auto url = parseWebUrl(engine);
  // Our secret goes to our own machine only.
  if (!url || url->scheme != "http" || (url->host != "127.0.0.1" && url->host != "localhost" && url->host != "::1"))
    return "";
  int fd = open(torrentEngineSecretPath(url->port).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return "";
  struct stat st {};
  char buf[128];
  ssize_t n = -1;
  // Only a file of the user's own that nobody else can read counts.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0)
    n = read(fd, buf, sizeof buf);
  close(fd);
  if (n <= 0 || n >= ssize_t(sizeof buf)) return "";
  std::string secret(buf, size_t(n));
  for (char c : secret)
    if (!g_ascii_isxdigit(c)) return "";
  // Whatever text may end up in a log, this is never part of it.
  addRedactedSecret(secret);
  return secret;
}

HttpRequest torrentEngineRequest(std::string method, std::string url, const std::string& engine) {
  HttpRequest r;
  r.method = std::move(method);
  r.url = std::move(url);
  if (std::string secret = torrentEngineSecret(engine); !secret.empty())
    r.headers.emplace_back(kTorrentEngineSecretHeader, std::move(secret));
  return r;
}

}  // namespace korvel
