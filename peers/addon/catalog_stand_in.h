#pragma once
// A catalog for the add-on stand-in: `count` generated items served in pages of `pageSize` from
// the "skip" extra (or, with `ignoreSkip`, the first page every time), an optional "search" and
// "genre" match, and posters of chosen kinds: good PNG or WebP, corrupt bytes, a huge picture, or
// a slow answer. Hand `handler()` to the stand-in's fallback (or call it from your own).
#include <map>
#include <optional>
#include <string>

#include "peers/addon/addon_stand_in.h"

namespace korvel::peers {

enum class PosterKind { Png, Webp, Corrupt, Huge, Slow, None };

struct CatalogOptions {
  std::string type = "movie";
  std::string id = "top";
  int count = 120;
  int pageSize = 100;
  bool ignoreSkip = false;
  std::string idPrefix = "tt";
  // Poster kind of item n: the first entry whose key divides n, else Png.
  std::map<int, PosterKind> posters;
  unsigned slowPosterMs = 2000;
  unsigned posterLatencyMs = 0;
};

class CatalogStandIn {
 public:
  CatalogStandIn(AddonStandIn& server, CatalogOptions options);
  // Answers catalog and poster requests of this catalog; nothing for anything else.
  std::optional<Reply> operator()(const SeenRequest& request) const;
  AddonStandIn::Handler handler() const {
    return [this](const SeenRequest& r) { return (*this)(r); };
  }
  // The manifest's entry for this catalog (with genre, search and skip extras).
  nlohmann::json manifestCatalog() const;
  std::string itemId(int n) const { return _o.idPrefix + std::to_string(n); }
  std::string posterUrl(int n) const;
  PosterKind posterKind(int n) const;

 private:
  AddonStandIn& _server;
  CatalogOptions _o;
  mutable std::map<std::string, std::string> _bytes;
};

}  // namespace korvel::peers
