/*
 * Builds the JSON objects of the records nested in an item; Meta::toJson uses them for its lists
 * and its behavior hints. Keys keep the order of assignment, and some differ from the member
 * names, so renaming a member must leave its key alone.
 */
#include "app/features/connection/types/meta_parts.h"

namespace korvel {

OrderedJson Trailer::toJson() const {
  OrderedJson j;
  j["source"] = source;
  j["type"] = jsonwrite::optional(type);
  return j;
}

OrderedJson TrailerStream::toJson() const {
  OrderedJson j;
  j["title"] = title;
  j["ytId"] = ytId;
  return j;
}

OrderedJson CreditsCast::toJson() const {
  OrderedJson j;
  j["character"] = character;
  j["name"] = name;
  // The key stays in snake_case, unlike the member.
  j["profile_path"] = jsonwrite::optional(profilePath);
  j["id"] = id;
  return j;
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

OrderedJson Link::toJson() const {
  OrderedJson j;
  j["name"] = jsonwrite::optional(name);
  j["category"] = jsonwrite::optional(category);
  j["url"] = jsonwrite::optional(url);
  return j;
}

OrderedJson BehaviorHints::toJson() const {
  OrderedJson j;
  j["defaultVideoId"] = jsonwrite::any(defaultVideoId);
  j["hasScheduledVideos"] = hasScheduledVideos;
  return j;
}

}  // namespace korvel
