/*
 * Writes an item's metadata as JSON and gives text forms of the values that add-ons send as either
 * strings or numbers. Meta::toJson writes the same keys in the same order for any item, and leaves
 * the nested records to their own toJson. The text accessors share textFormOf and handle null
 * before calling it.
 */
#include "app/features/connection/types/meta.h"

namespace korvel {

namespace {

// An absent map becomes null and an empty one {}; without the explicit object() an empty map would
// also come out as null.
OrderedJson writePopularities(
    const std::optional<std::map<std::string, std::optional<double>>>& popularities) {
  if (!popularities) return nullptr;
  OrderedJson j = OrderedJson::object();
  for (const auto& [key, value] : *popularities) j[key] = jsonwrite::optional(value);
  return j;
}

}  // namespace

// Strings skip dump, which would add quotes: "8.1" and 8.1 both give 8.1. Null would give the word
// null, so callers test for it first. Invalid UTF-8 nested in other values is replaced, where dump
// would throw by default.
std::string textFormOf(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

OrderedJson Meta::toJson() const {
  using jsonwrite::any;
  using jsonwrite::optional;
  using jsonwrite::records;
  OrderedJson j;
  j["imdb_id"] = optional(imdbId);
  j["name"] = optional(name);
  j["popularities"] = writePopularities(popularities);
  j["type"] = type;
  j["cast"] = optional(cast);
  j["country"] = optional(country);
  j["description"] = optional(description);
  j["genre"] = optional(genre);
  // Takes the stored value, not the text of imdbRating(), so a number is not turned into a string.
  j["imdbRating"] = any(imdbRating_);
  j["poster"] = optional(poster);
  j["released"] = optional(released);
  j["slug"] = optional(slug);
  j["year"] = any(year);
  j["status"] = optional(status);
  j["tvdb_id"] = any(tvdbId);
  j["director"] = jsonwrite::values(director);
  j["writer"] = optional(writer);
  j["background"] = optional(background);
  j["logo"] = optional(logo);
  j["awards"] = optional(awards);
  j["moviedb_id"] = optional(moviedbId);
  j["runtime"] = optional(runtime);
  j["trailers"] = records(trailers);
  j["popularity"] = optional(popularity);
  j["id"] = id;
  j["videos"] = records(videos);
  j["genres"] = optional(genres);
  j["releaseInfo"] = any(releaseInfo_);
  j["trailerStreams"] = records(trailerStreams);
  j["links"] = records(links);
  j["behaviorHints"] = behaviorHints ? behaviorHints->toJson() : OrderedJson(nullptr);
  j["credits_cast"] = records(creditsCast);
  j["credits_crew"] = records(creditsCrew);
  j["language"] = optional(language);
  j["dvdRelease"] = optional(dvdRelease);
  j["posterShape"] = optional(posterShape);
  return j;
}

std::string Meta::imdbRating() const {
  return imdbRating_.is_null() ? std::string() : textFormOf(imdbRating_);
}

std::optional<std::string> Meta::releaseInfo() const {
  if (releaseInfo_.is_null()) return std::nullopt;
  return textFormOf(releaseInfo_);
}

Meta Meta::copyWith(std::string newId) const {
  Meta copy = *this;
  copy.id = std::move(newId);
  return copy;
}

}  // namespace korvel
