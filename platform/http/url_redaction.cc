/*
 * Replaces the private parts of URLs with kRedacted, in a lone address or in free text. Both ways
 * first blank out known secrets, then split each URL into parts and rebuild it with the private
 * ones masked. Free text gets a last pass that removes pieces of one given URL standing on their
 * own. Registered secrets sit in a process-wide list behind a mutex, and each redaction works on
 * its own copy of that list.
 */
#include "platform/http/url_redaction.h"

#include <glib.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace korvel {

namespace {

// Allocated once and never destroyed, like the list it guards, so text can still be redacted while
// static destructors run.
std::mutex& secretsLock() {
  static auto* lock = new std::mutex();
  return *lock;
}

std::vector<std::string>& registeredSecrets() {
  static auto* secrets = new std::vector<std::string>();  // lives for the process
  return *secrets;
}

// The lock is held only for the copy; sorting and the later searches run without it.
std::vector<std::string> allSecrets(const std::vector<std::string>& given) {
  std::vector<std::string> out = given;
  {
    std::lock_guard<std::mutex> hold(secretsLock());
    out.insert(out.end(), registeredSecrets().begin(), registeredSecrets().end());
  }
  out.erase(std::remove(out.begin(), out.end(), std::string()), out.end());
  // The longest first, so a secret that holds another is hidden whole.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return out;
}

void replaceAll(std::string& text, const std::string& piece) {
  if (piece.empty()) return;
  // The search resumes after the inserted mark, so a piece that occurs in the mark itself cannot
  // loop forever.
  for (size_t at = 0; (at = text.find(piece, at)) != std::string::npos;) {
    text.replace(at, piece.size(), kRedacted);
    at += kRedacted.size();
  }
}

std::string hideSecrets(std::string text, const std::vector<std::string>& secrets) {
  for (const auto& s : secrets) replaceAll(text, s);
  return text;
}

bool isSchemeChar(char c, bool first) {
  if (g_ascii_isalpha(c)) return true;
  return !first && (g_ascii_isdigit(c) || c == '+' || c == '-' || c == '.');
}

// The length of the scheme ending just before "://" at `colon`, or 0 when there is none.
size_t schemeBefore(std::string_view text, size_t colon) {
  // Walks back over scheme characters, then forward to the first letter, since a scheme must start
  // with one: "1http" before the colon gives 4.
  size_t start = colon;
  while (start > 0 && isSchemeChar(text[start - 1], false)) --start;
  while (start < colon && !isSchemeChar(text[start], true)) ++start;
  return colon - start;
}

// The parts of an absolute URL, as written.
struct UrlParts {
  std::string scheme, userinfo, hostPort, path, query;
  bool hasUserinfo = false, hasQuery = false;
};

bool splitUrl(std::string_view url, UrlParts& parts) {
  size_t sep = url.find("://");
  // The scheme must fill everything before "://", so leading text such as a bracket or a space
  // makes the split fail.
  if (sep == std::string_view::npos || sep == 0 || schemeBefore(url, sep) != sep) return false;
  parts.scheme = std::string(url.substr(0, sep));
  std::string_view rest = url.substr(sep + 3);
  // The fragment goes first, so a '/', '?' or '@' inside it cannot be taken for a delimiter.
  rest = rest.substr(0, rest.find('#'));
  size_t authorityEnd = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, authorityEnd);
  rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
  // The last '@' ends the user part: "u:p@ss@host" gives "u:p@ss" and "host", keeping the whole
  // password on the hidden side.
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    parts.hasUserinfo = true;
    parts.userinfo = std::string(authority.substr(0, at));
    authority.remove_prefix(at + 1);
  }
  parts.hostPort = std::string(authority);
  size_t q = rest.find('?');
  parts.path = std::string(rest.substr(0, q));
  if (q != std::string_view::npos) {
    parts.hasQuery = true;
    parts.query = std::string(rest.substr(q + 1));
  }
  return true;
}

// Where the add-on protocol's resource part of `path` begins; npos when it has none.
size_t resourcePartAt(const std::string& path) {
  // The rightmost marker wins, so one inside the private part stays hidden:
  // "/meta/key/stream/a.json" is cut at 9, before "/stream/".
  size_t cut = std::string::npos;
  for (const char* marker : {"/meta/", "/stream/", "/subtitles/", "/catalog/", "/manifest.json", "/configure"}) {
    size_t at = path.rfind(marker);
    if (at != std::string::npos && (cut == std::string::npos || at > cut)) cut = at;
  }
  return cut;
}

std::vector<std::string> splitOn(const std::string& text, char by) {
  std::vector<std::string> out;
  size_t from = 0;
  while (true) {
    // At the last piece `at` is npos and substr clamps the huge count to the end. Empty text gives
    // one empty piece.
    size_t at = text.find(by, from);
    out.push_back(text.substr(from, at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  return out;
}

std::string redactParts(const UrlParts& parts) {
  std::string out = parts.scheme + "://";
  if (parts.hasUserinfo) out += std::string(kRedacted) + "@";
  out += parts.hostPort;
  size_t cut = resourcePartAt(parts.path);
  if (cut == std::string::npos) {
    if (parts.path == "/") out += "/";
    else if (!parts.path.empty()) out += "/" + std::string(kRedacted);
  } else {
    if (cut > 0) out += "/" + std::string(kRedacted);
    out += parts.path.substr(cut);
  }
  if (parts.hasQuery) {
    out += "?";
    bool first = true;
    for (const auto& pair : splitOn(parts.query, '&')) {
      if (!first) out += "&";
      first = false;
      size_t eq = pair.find('=');
      out += eq == std::string::npos ? std::string(kRedacted) : pair.substr(0, eq + 1) + std::string(kRedacted);
    }
  }
  return out;
}

std::string percentDecoded(const std::string& text) {
  // GLib returns null for a malformed escape or an encoded NUL; the text then stands as written.
  gchar* decoded = g_uri_unescape_string(text.c_str(), nullptr);
  if (!decoded) return text;
  std::string out = decoded;
  g_free(decoded);
  return out;
}

// The parts of `url` that redactUrl hides, each as written and percent-decoded.
std::vector<std::string> hiddenPieces(std::string_view url) {
  UrlParts parts;
  std::vector<std::string> raw;
  if (!splitUrl(url, parts)) return raw;
  if (parts.hasUserinfo) {
    raw.push_back(parts.userinfo);
    for (const auto& p : splitOn(parts.userinfo, ':')) raw.push_back(p);
  }
  size_t cut = resourcePartAt(parts.path);
  // Without a resource part `cut` is npos, and the whole path counts as private.
  std::string own = parts.path.substr(0, cut);
  if (!own.empty() && own != "/") raw.push_back(own);
  for (const auto& segment : splitOn(own, '/')) raw.push_back(segment);
  for (const auto& pair : splitOn(parts.query, '&')) {
    size_t eq = pair.find('=');
    raw.push_back(eq == std::string::npos ? pair : pair.substr(eq + 1));
  }
  std::vector<std::string> out;
  // Shorter pieces are dropped, because a value like "1" would match all over unrelated text.
  for (const auto& piece : raw) {
    for (const auto& form : {piece, percentDecoded(piece)})
      if (form.size() >= 3) out.push_back(form);
  }
  return out;
}

// Takes an unsigned byte: as a signed char, non-ASCII bytes would be below 0x20 and end the URL.
bool endsUrl(unsigned char c) {
  return g_ascii_isspace(c) || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`' || c < 0x20;
}

// The length of the URL starting at `at`: up to white space, a quote, or a typographic quote.
size_t urlLength(std::string_view text, size_t at) {
  size_t end = at;
  while (end < text.size() && !endsUrl(text[end])) {
    // “ ” ‘ ’ « » as GLib puts around names in its messages.
    static const char* closers[] = {"\u201c", "\u201d", "\u2018", "\u2019", "\u00ab", "\u00bb"};
    bool closed = false;
    for (const char* q : closers)
      if (text.substr(end).substr(0, strlen(q)) == q) closed = true;
    if (closed) break;
    ++end;
  }
  // A sentence goes on after the address: "… of URL: reason", "(URL)."
  while (end > at && std::strchr(".,:;)", text[end - 1])) --end;
  return end - at;
}

}  // namespace

std::string redactUrl(std::string_view url) {
  // Secrets go before the split because the host, query names and resource part are kept and could
  // contain one.
  std::string withoutSecrets = hideSecrets(std::string(url), allSecrets({}));
  UrlParts parts;
  if (!splitUrl(withoutSecrets, parts)) return "<URL>";
  return redactParts(parts);
}

std::string redactText(std::string_view text, std::string_view url, const std::vector<std::string>& secrets) {
  std::vector<std::string> hidden = allSecrets(secrets);
  std::string input = hideSecrets(std::string(text), hidden);
  std::string out;
  out.reserve(input.size());
  size_t from = 0;
  // Each pass copies the text before a URL, then its redacted form. A URL nested in another's
  // query is covered by the outer one, since the search resumes after the whole address.
  for (size_t sep; (sep = input.find("://", from)) != std::string::npos;) {
    size_t schemeLength = schemeBefore(input, sep);
    if (schemeLength == 0) {
      out.append(input, from, sep + 3 - from);
      from = sep + 3;
      continue;
    }
    size_t start = sep - schemeLength;
    size_t length = urlLength(input, start);
    out.append(input, from, start - from);
    UrlParts parts;
    std::string found = input.substr(start, length);
    out += splitUrl(found, parts) ? redactParts(parts) : found;
    from = start + length;
  }
  out.append(input, from, std::string::npos);
  // What is left of the URL's hidden parts (a path or a key quoted on its own) goes too.
  std::vector<std::string> pieces = hiddenPieces(url);
  // Longest first, so the whole private path is replaced before its segments can break it up.
  std::sort(pieces.begin(), pieces.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (const auto& piece : pieces) {
    if (piece.find(kRedacted) != std::string::npos) continue;
    replaceAll(out, piece);
  }
  return out;
}

void addRedactedSecret(std::string secret) {
  if (secret.empty()) return;
  // The duplicate check and the insertion share one lock, so two threads adding the same secret
  // store it once.
  std::lock_guard<std::mutex> hold(secretsLock());
  auto& secrets = registeredSecrets();
  if (std::find(secrets.begin(), secrets.end(), secret) == secrets.end()) secrets.push_back(std::move(secret));
}

}  // namespace korvel
