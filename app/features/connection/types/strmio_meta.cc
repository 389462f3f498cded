#include "app/features/connection/types/strmio_meta.h"

#include <utility>

namespace korvel {
using namespace jsonread;

StrmioMeta StrmioMeta::fromJson(const Json& json) {
  asObject(json, "catalog response");
  StrmioMeta r;
  r.metas = optionalList(json, "metas", Meta::fromJson);
  r.hasMore = optionalBool(json, "hasMore");
  r.cacheMaxAge = optionalWhole(json, "cacheMaxAge");
  r.staleRevalidate = optionalWhole(json, "staleRevalidate");
  r.staleError = optionalWhole(json, "staleError");
  return r;
}

StrmioMeta StrmioMeta::fromJson(Json&& json) {
  jsonread::ConsumingRead consume;
  return fromJson(std::as_const(json));
}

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

StreamMetaResponse StreamMetaResponse::fromJson(const Json& json) {
  asObject(json, "meta response");
  return {requiredRecord(json, "meta", Meta::fromJson)};
}

StreamMetaResponse StreamMetaResponse::fromJson(Json&& json) {
  jsonread::ConsumingRead consume;
  return fromJson(std::as_const(json));
}

OrderedJson StreamMetaResponse::toJson() const {
  OrderedJson j;
  j["meta"] = meta.toJson();
  return j;
}

}  // namespace korvel
