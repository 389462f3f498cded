/*
 * Writes a video as a JSON object with its keys in a fixed order. Each key is assigned whether or
 * not its field is set; only `id` is a plain, non-optional value.
 */
#include "app/features/connection/types/video.h"

namespace korvel {

OrderedJson Video::toJson() const {
  using jsonwrite::optional;
  OrderedJson j;
  j["name"] = optional(name);
  j["season"] = optional(season);
  j["number"] = optional(number);
  j["firstAired"] = optional(firstAired);
  j["tvdb_id"] = optional(tvdbId);
  j["overview"] = optional(overview);
  j["thumbnail"] = optional(thumbnail);
  j["id"] = id;
  j["released"] = optional(released);
  j["episode"] = optional(episode);
  j["description"] = optional(description);
  j["title"] = optional(title);
  j["moviedb_id"] = optional(moviedbId);
  return j;
}

}  // namespace korvel
