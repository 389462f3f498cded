#include "app/features/connection/types/video.h"

namespace korvel {
using namespace jsonread;

Video Video::fromJson(const Json& json) {
  asObject(json, "video");
  Video v;
  v.name = optionalText(json, "name");
  v.season = requiredWhole(json, "season");
  v.number = optionalWhole(json, "number");
  v.firstAired = optionalDateTime(json, "firstAired");
  v.tvdbId = optionalWhole(json, "tvdb_id");
  v.overview = optionalText(json, "overview");
  v.thumbnail = optionalText(json, "thumbnail");
  v.id = requiredText(json, "id");
  v.released = optionalDateTime(json, "released");
  v.episode = optionalWhole(json, "episode");
  v.description = optionalText(json, "description");
  v.title = optionalText(json, "title");
  v.moviedbId = optionalWhole(json, "moviedb_id");
  return v;
}

OrderedJson Video::toJson() const {
  using jsonwrite::optional;
  OrderedJson j;
  j["name"] = optional(name);
  j["season"] = season;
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
