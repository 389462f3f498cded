/*
 * Rewrites magnet links so that they carry extra trackers. addTrackersToMagnet splits the query
 * into decoded pairs, regroups the tr values and encodes everything again; magnetFor feeds it a
 * bare link made from a hash. trackerSources and trackersInOrder work on plain tracker lists. No
 * state is kept between calls.
 */
#include "app/features/doc_viewer/torrent/magnet.h"

#include <algorithm>

#include <cctype>
#include <stdexcept>
#include <utility>

#include "platform/http/uri_component.h"

namespace korvel {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Query decoding as URI libraries do it: "+" is a space, a broken escape stays as it is.
std::string decodeComponent(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      // %2F gives 2 * 16 + 15 = 47, a slash. Decoding is a single pass, so %2541 becomes %41 and
      // is not decoded again.
      out += char(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::string addTrackersToMagnet(const std::string& link, const std::vector<std::string>& trackers) {
  size_t colon = link.find(':');
  std::string scheme = colon == std::string::npos ? "" : link.substr(0, colon);
  // A link without a colon has an empty scheme and is refused below, so colon is a real position
  // by the time the rest is cut out.
  bool schemeChars = !scheme.empty();
  for (char c : scheme)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) schemeChars = false;
  if (!schemeChars || scheme.find("magnet") == std::string::npos) throw std::runtime_error("Invalid magnet link");

  std::string rest = link.substr(colon + 1);
  if (size_t hash = rest.find('#'); hash != std::string::npos) rest.resize(hash);
  size_t question = rest.find('?');
  std::string query = question == std::string::npos ? "" : rest.substr(question + 1);

  std::vector<std::pair<std::string, std::string>> params;
  size_t start = 0;
  // Empty pieces are skipped: a=1&&b gives (a, 1) and (b, empty). After a trailing & start equals
  // the size, which substr still accepts.
  while (start <= query.size() && !query.empty()) {
    size_t amp = query.find('&', start);
    std::string pair = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    if (!pair.empty()) {
      size_t eq = pair.find('=');
      params.emplace_back(decodeComponent(pair.substr(0, eq)),
                          eq == std::string::npos ? "" : decodeComponent(pair.substr(eq + 1)));
    }
    if (amp == std::string::npos) break;
    start = amp + 1;
  }

  // The old "tr" values keep their place (that of the first one); the new ones follow them.
  std::vector<std::pair<std::string, std::string>> out;
  bool trPlaced = false;
  std::vector<std::string> tr;
  for (auto& [k, v] : params)
    if (k == "tr") tr.push_back(v);
  for (auto& t : trackers) tr.push_back(t);
  // With xt=X&tr=A&dn=N&tr=B and a new tracker C, the order becomes xt, tr=A, tr=B, tr=C, dn.
  // Duplicates stay here; trackersInOrder is what drops them.
  for (auto& [k, v] : params) {
    if (k != "tr") {
      out.emplace_back(k, v);
    } else if (!trPlaced) {
      for (auto& t : tr) out.emplace_back("tr", t);
      trPlaced = true;
    }
  }
  if (!trPlaced)
    for (auto& t : tr) out.emplace_back("tr", t);

  std::string result = scheme + ":?";
  for (size_t i = 0; i < out.size(); ++i) {
    if (i) result += '&';
    result += encodeQueryComponent(out[i].first) + "=" + encodeQueryComponent(out[i].second);
  }
  return result;
}

std::vector<std::string> trackerSources(const std::vector<std::string>& sources) {
  static const std::string prefix = "tracker:";
  std::vector<std::string> out;
  for (const auto& s : sources)
    if (s.size() > prefix.size() && s.compare(0, prefix.size(), prefix) == 0) out.push_back(s.substr(prefix.size()));
  return out;
}

// Repeats within one list go too, by exact text: own {A, B, A} and builtIn {B, C} give A, B, C.
std::vector<std::string> trackersInOrder(const std::vector<std::string>& own, const std::vector<std::string>& builtIn) {
  std::vector<std::string> out;
  for (const auto* list : {&own, &builtIn})
    for (const auto& t : *list)
      if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
  return out;
}

// The hash is encoded first because addTrackersToMagnet splits the query at & and decodes it.
std::string magnetFor(const std::string& infoHash, const std::vector<std::string>& trackers) {
  return addTrackersToMagnet("magnet:?xt=urn:btih:" + encodeQueryComponent(infoHash), trackers);
}

}  // namespace korvel
