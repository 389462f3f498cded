/*
 * Splits location text into a normalised path and a decoded query, puts such text together again,
 * and matches paths against route patterns. Separators are found in the still escaped text and the
 * pieces decoded afterwards, so an escaped "/", "&" or "=" stays part of its value.
 */
#include "platform/router/location.h"

#include "platform/http/uri_component.h"

#include <glib.h>

#include <memory>

namespace korvel {
namespace {

// "/a//b" has an empty middle segment, which no parameter accepts.
std::vector<std::string> segments(const std::string& path) {
  std::vector<std::string> out;
  if (path.empty() || path == "/") return out;
  // Skipping the leading slash avoids an empty first segment: "/a/b" gives "a" and "b".
  size_t i = path[0] == '/' ? 1 : 0;
  for (;;) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) {
      out.push_back(path.substr(i));
      return out;
    }
    out.push_back(path.substr(i, j - i));
    i = j + 1;
  }
}

std::string unescape(const std::string& s) {
  std::unique_ptr<char, decltype(&g_free)> raw(g_uri_unescape_string(s.c_str(), nullptr), &g_free);
  return raw ? std::string(raw.get()) : s;  // malformed escapes are kept as typed
}

std::string escape(const std::string& s) { return encodeUriComponent(s); }

// An empty path becomes "/", and "library//" becomes "/library". The size test in the loop keeps
// the root's only slash.
std::string normalise(std::string path) {
  if (path.empty() || path[0] != '/') path.insert(path.begin(), '/');
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

Location Location::parse(const std::string& location) {
  Location out;
  out.text = location;
  std::string rest = location;
  // The fragment goes first, so a "?" behind the "#" does not start a query. The text member still
  // keeps it.
  if (auto hash = rest.find('#'); hash != std::string::npos) rest.erase(hash);
  auto q = rest.find('?');
  out.path = normalise(rest.substr(0, q));
  if (q != std::string::npos) {
    std::string query = rest.substr(q + 1);
    size_t i = 0;
    // Each round takes the text up to the next "&" or the end. With "a=1&b", i goes 0, 4, 6 and
    // the loop ends past size 5; empty pairs, as in "a&&b", are skipped.
    while (i <= query.size()) {
      size_t j = query.find('&', i);
      if (j == std::string::npos) j = query.size();
      std::string pair = query.substr(i, j - i);
      if (!pair.empty()) {
        // Plus signs become spaces before unescaping, so an escaped "%2B" survives as a real plus.
        for (auto& c : pair)
          if (c == '+') c = ' ';
        // Only the first "=" splits: "q=a=b" gives "q" and "a=b". A key without "=" gets an empty
        // value.
        auto eq = pair.find('=');
        std::string key = unescape(pair.substr(0, eq));
        std::string value = eq == std::string::npos ? "" : unescape(pair.substr(eq + 1));
        // When a key is repeated, the last value wins.
        out.query.insert_or_assign(std::move(key), std::move(value));
      }
      i = j + 1;
    }
  }
  return out;
}

std::string buildLocation(const std::string& path, const std::map<std::string, std::string>& query) {
  std::string out = path;
  // The map is sorted by key, so equal queries give equal text: b=2 and a=1 on "/info" become
  // "/info?a=1&b=2". The path is copied unescaped.
  char sep = '?';
  for (const auto& [k, v] : query) {
    out += sep;
    out += escape(k);
    out += '=';
    out += escape(v);
    sep = '&';
  }
  return out;
}

std::optional<std::map<std::string, std::string>> matchPattern(const std::string& pattern,
                                                                const std::string& path) {
  auto want = segments(pattern);
  auto have = segments(path);
  if (want.size() != have.size()) return std::nullopt;
  std::map<std::string, std::string> params;
  for (size_t i = 0; i < want.size(); ++i) {
    if (!want[i].empty() && want[i][0] == ':') {
      // Decoded after the split, so "/library/a%2Fb" matches "/library/:libraryId" with the value
      // "a/b". Literal segments are compared undecoded.
      std::string value = unescape(have[i]);
      if (value.empty()) return std::nullopt;
      params[want[i].substr(1)] = std::move(value);
    } else if (want[i] != have[i]) {
      return std::nullopt;
    }
  }
  return params;
}

}  // namespace korvel
