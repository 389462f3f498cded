/*
 * Answers the poster and catalog requests of one generated catalog, and returns nothing for other
 * paths. An item's name, genre, rating, poster kind and colour all follow from its number, so the
 * same request gives the same answer each time. The poster addresses put into a catalog page are
 * the paths that the poster branch later takes apart, so the two must change together. The server
 * is held by reference and must outlive this object.
 */
#include "peers/addon/catalog_stand_in.h"

#include <glib.h>

#include <cstdint>

#include "peers/demo_addon/demo_media.h"

namespace korvel::peers {

namespace {
// Malformed escapes make GLib return null; the text is then used as it came.
std::string unescape(const std::string& s) {
  gchar* out = g_uri_unescape_string(s.c_str(), nullptr);
  std::string r = out ? out : s;
  g_free(out);
  return r;
}
const char* kGenres[] = {"Action", "Drama", "Comedy"};

uint32_t crc32(const unsigned char* data, size_t n) {
  uint32_t c = 0xffffffffu;
  for (size_t i = 0; i < n; ++i) {
    c ^= data[i];
    // The subtraction gives all ones when the low bit is set and zero otherwise, so the polynomial
    // is applied only for a set bit.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// The start of a PNG that claims `w` x `h` pixels: a valid signature and header, then a little
// of nothing. A loader that trusts the header would ask for gigabytes.
std::string hugePng(uint32_t w, uint32_t h) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  // Chunk type plus 13 data bytes, kept together because the PNG checksum covers both but not the
  // length before them.
  unsigned char ihdr[17] = {'I', 'H', 'D', 'R', 0, 0, 0, 0, 0, 0, 0, 0, 8, 2, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    // PNG numbers are big-endian: 30000 is 0x7530, stored as 00 00 75 30.
    ihdr[4 + i] = (w >> (24 - 8 * i)) & 0xff;
    ihdr[8 + i] = (h >> (24 - 8 * i)) & 0xff;
  }
  // The explicit size is needed, as the literal begins with a zero byte and would otherwise give
  // an empty string.
  out += std::string("\0\0\0\x0d", 4);
  out.append(reinterpret_cast<const char*>(ihdr), 17);
  uint32_t crc = crc32(ihdr, 17);
  for (int i = 0; i < 4; ++i) out += char((crc >> (24 - 8 * i)) & 0xff);
  out += std::string(64, '\0');
  return out;
}
}  // namespace

CatalogStandIn::CatalogStandIn(AddonStandIn& server, CatalogOptions options) : _server(server), _o(std::move(options)) {}

PosterKind CatalogStandIn::posterKind(int n) const {
  // The map runs from the smallest key up, so with entries for 3 and 5, item 15 takes the kind of
  // 3. Keys of zero or below are skipped, which also avoids dividing by zero.
  for (const auto& [every, kind] : _o.posters)
    if (every > 0 && n % every == 0) return kind;
  return PosterKind::Png;
}

std::string CatalogStandIn::posterUrl(int n) const {
  // Indexed by PosterKind, so the order must match the enum.
  static const char* ext[] = {"png", "webp", "png", "png", "png", ""};
  return _server.baseUrl() + "/poster/" + _o.id + "/" + std::to_string(n) + "." + ext[int(posterKind(n))];
}

nlohmann::json CatalogStandIn::manifestCatalog() const {
  return {{"type", _o.type},
          {"id", _o.id},
          {"name", _o.id},
          {"extra", {{{"name", "genre"}, {"options", {"Action", "Drama", "Comedy"}}}, {{"name", "search"}}, {{"name", "skip"}}}}};
}

std::optional<Reply> CatalogStandIn::operator()(const SeenRequest& r) const {
  const std::string posterPrefix = "/poster/" + _o.id + "/";
  if (r.path.compare(0, posterPrefix.size(), posterPrefix) == 0) {
    // Parsing stops at the dot: "12.png" gives 12.
    int n = std::atoi(r.path.c_str() + posterPrefix.size());
    PosterKind kind = posterKind(n);
    Reply reply;
    reply.contentType = kind == PosterKind::Webp ? "image/webp" : "image/png";
    reply.latencyMs = kind == PosterKind::Slow ? _o.slowPosterMs : _o.posterLatencyMs;
    // Pictures are built once per path and then reused; the map is mutable because this operator
    // is const.
    auto& bytes = _bytes[r.path];
    if (bytes.empty()) {
      // Each colour channel lands between 0x30 and 0xbf, so none carries into the next. Item 1
      // gets 0x3739b1.
      unsigned rgb = 0x303030u + (unsigned(n) * 2654435761u & 0x8f8f8fu);
      switch (kind) {
        case PosterKind::Corrupt: bytes = std::string("\x89PNG\r\n\x1a\n", 8) + "this is not a picture"; break;
        case PosterKind::Huge: bytes = hugePng(30000, 30000); break;
        case PosterKind::Webp: bytes = convertPicture(solidPicture(200, 300, rgb), "webp"); break;
        default: bytes = solidPicture(200, 300, rgb);
      }
    }
    reply.body = bytes;
    return reply;
  }
  // No slash at the end, so that both "top.json" and "top/skip=100.json" match.
  const std::string catalogPrefix = "/catalog/" + _o.type + "/" + _o.id;
  if (r.path.compare(0, catalogPrefix.size(), catalogPrefix) != 0) return std::nullopt;
  std::string rest = r.path.substr(catalogPrefix.size());
  if (rest.size() < 5 || rest.compare(rest.size() - 5, 5, ".json") != 0) return std::nullopt;
  rest = rest.substr(0, rest.size() - 5);
  if (!rest.empty() && rest[0] == '/') rest = rest.substr(1);
  long skip = 0;
  std::string search, genre;
  size_t start = 0;
  while (start < rest.size()) {
    size_t amp = rest.find('&', start);
    // Pairs are split before unescaping, so an encoded "&" inside a value does not end it.
    std::string pair = rest.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    auto eq = pair.find('=');
    if (eq != std::string::npos) {
      std::string k = pair.substr(0, eq), v = unescape(pair.substr(eq + 1));
      if (k == "skip") skip = std::strtol(v.c_str(), nullptr, 10);
      if (k == "search") search = v;
      if (k == "genre") genre = v;
    }
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  if (_o.ignoreSkip) skip = 0;
  nlohmann::json metas = nlohmann::json::array();
  long index = 0;
  for (int n = 1; n <= _o.count && int(metas.size()) < _o.pageSize; ++n) {
    std::string name = "Item " + std::to_string(n);
    const char* g = kGenres[n % 3];
    if (!genre.empty() && genre != g) continue;
    if (!search.empty() && name.find(search) == std::string::npos) continue;
    // Only items that passed the filters are counted, so skip is a position in the filtered list:
    // genre Action matches 3, 6, 9, and a skip of 2 starts at 9.
    if (index++ < skip) continue;
    nlohmann::json meta = {{"id", itemId(n)}, {"type", _o.type}, {"name", name}, {"genres", {g}}};
    if (posterKind(n) != PosterKind::None) meta["poster"] = posterUrl(n);
    // Odd items alone carry a rating, as text: item 3 gets "8.5", item 2 has no such key.
    if (n % 2) meta["imdbRating"] = std::to_string(5 + n % 5) + ".5";
    metas.push_back(meta);
  }
  return Reply::json({{"metas", metas}});
}

}  // namespace korvel::peers
