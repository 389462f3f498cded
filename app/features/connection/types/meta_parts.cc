#include "app/features/connection/types/meta_parts.h"

namespace korvel {
using namespace jsonread;

Trailer Trailer::fromJson(const Json& json) {
  asObject(json, "trailer");
  return {requiredText(json, "source"), optionalText(json, "type")};
}

OrderedJson Trailer::toJson() const {
  OrderedJson j;
  j["source"] = source;
  j["type"] = jsonwrite::optional(type);
  return j;
}

TrailerStream TrailerStream::fromJson(const Json& json) {
  asObject(json, "trailer stream");
  return {requiredText(json, "title"), requiredText(json, "ytId")};
}

OrderedJson TrailerStream::toJson() const {
  OrderedJson j;
  j["title"] = title;
  j["ytId"] = ytId;
  return j;
}

CreditsCast CreditsCast::fromJson(const Json& json) {
  asObject(json, "cast credit");
  return {requiredText(json, "character"), requiredText(json, "name"),
          optionalText(json, "profile_path"), requiredWhole(json, "id")};
}

OrderedJson CreditsCast::toJson() const {
  OrderedJson j;
  j["character"] = character;
  j["name"] = name;
  j["profile_path"] = jsonwrite::optional(profilePath);
  j["id"] = id;
  return j;
}

CreditsCrew CreditsCrew::fromJson(const Json& json) {
  asObject(json, "crew credit");
  return {requiredText(json, "department"), requiredText(json, "job"),
          requiredText(json, "name"), optionalText(json, "profile_path"),
          requiredWhole(json, "id")};
}

OrderedJson CreditsCrew::toJson() const {
  OrderedJson j;
  j["department"] = department;
  j["job"] = job;
  j["name"] = name;
  j["profile_path"] = jsonwrite::optional(profilePath);
  j["id"] = id;
  return j;
}

Link Link::fromJson(const Json& json) {
  asObject(json, "link");
  return {optionalText(json, "name"), optionalText(json, "category"), optionalText(json, "url")};
}

OrderedJson Link::toJson() const {
  OrderedJson j;
  j["name"] = jsonwrite::optional(name);
  j["category"] = jsonwrite::optional(category);
  j["url"] = jsonwrite::optional(url);
  return j;
}

BehaviorHints BehaviorHints::fromJson(const Json& json) {
  asObject(json, "behavior hints");
  return {anyValue(json, "defaultVideoId"), requiredBool(json, "hasScheduledVideos")};
}

OrderedJson BehaviorHints::toJson() const {
  OrderedJson j;
  j["defaultVideoId"] = jsonwrite::any(defaultVideoId);
  j["hasScheduledVideos"] = hasScheduledVideos;
  return j;
}

}  // namespace korvel
