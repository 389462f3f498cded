/*
 * Writes a catalog page and an item's metadata answer back as wire JSON, leaving metasReceived and
 * leftOut behind, so reading the result again cannot restore them.
 */
#include "app/features/connection/types/strmio_meta.h"

#include <utility>

namespace korvel {

OrderedJson StrmioMeta::toJson() const {
  using jsonwrite::optional;
  OrderedJson j;
  j["metas"] = jsonwrite::records(metas);
  j["hasMore"] = optional(hasMore);
  j["cacheMaxAge"] = optional(cacheMaxAge);
  j["staleRevalidate"] = optional(staleRevalidate);
  j["staleError"] = optional(staleError);
  return j;
}

OrderedJson StreamMetaResponse::toJson() const {
  OrderedJson j;
  j["meta"] = meta.toJson();
  return j;
}

}  // namespace korvel
