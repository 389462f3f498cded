#include "app/features/connection/types/meta.h"

namespace korvel {
using namespace jsonread;

namespace {

std::optional<std::map<std::string, std::optional<double>>> readPopularities(const Json& json) {
  const Json* v = find(json, "popularities");
  if (!v) return std::nullopt;
  if (!v->is_object()) failKind("popularities", "an object", *v);
  std::map<std::string, std::optional<double>> out;
  for (auto it = v->begin(); it != v->end(); ++it) {
    const Json& value = it.value();
    if (value.is_null()) {
      out.emplace(it.key(), std::nullopt);
    } else if (value.is_number()) {
      out.emplace(it.key(), value.get<double>());
    } else {
      try {
        failKind(it.key(), "a number", value);
      } catch (const FormatError& e) {
        rethrowUnder("\"popularities\": ", e);
      }
    }
  }
  return out;
}

OrderedJson writePopularities(
    const std::optional<std::map<std::string, std::optional<double>>>& popularities) {
  if (!popularities) return nullptr;
  OrderedJson j = OrderedJson::object();
  for (const auto& [key, value] : *popularities) j[key] = jsonwrite::optional(value);
  return j;
}

}  // namespace

std::string textFormOf(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Meta Meta::fromJson(const Json& json) {
  asObject(json, "meta");
  MetaFields f;
  f.imdbId = optionalText(json, "imdb_id");
  f.name = optionalText(json, "name");
  f.popularities = readPopularities(json);
  std::string type = requiredText(json, "type");
  f.cast = optionalTextList(json, "cast");
  f.country = optionalText(json, "country");
  f.description = optionalText(json, "description");
  f.genre = optionalTextList(json, "genre");
  f.imdbRating_ = anyValue(json, "imdbRating");
  f.poster = optionalText(json, "poster");
  f.released = optionalDateTime(json, "released");
  f.slug = optionalText(json, "slug");
  f.year = anyValue(json, "year");
  f.status = optionalText(json, "status");
  f.tvdbId = anyValue(json, "tvdb_id");
  f.director = optionalAnyList(json, "director");
  f.writer = optionalTextList(json, "writer");
  f.background = optionalText(json, "background");
  f.logo = optionalText(json, "logo");
  f.awards = optionalText(json, "awards");
  f.moviedbId = optionalWhole(json, "moviedb_id");
  f.runtime = optionalText(json, "runtime");
  f.trailers = optionalList(json, "trailers", Trailer::fromJson);
  f.popularity = optionalReal(json, "popularity");
  std::string id = requiredText(json, "id");
  f.videos = optionalList(json, "videos", Video::fromJson);
  f.genres = optionalTextList(json, "genres");
  f.releaseInfo_ = anyValue(json, "releaseInfo");
  f.trailerStreams = optionalList(json, "trailerStreams", TrailerStream::fromJson);
  f.links = optionalList(json, "links", Link::fromJson);
  f.behaviorHints = optionalRecord(json, "behaviorHints", BehaviorHints::fromJson);
  f.creditsCast = optionalList(json, "credits_cast", CreditsCast::fromJson);
  f.creditsCrew = optionalList(json, "credits_crew", CreditsCrew::fromJson);
  f.language = optionalText(json, "language");
  f.dvdRelease = optionalDateTime(json, "dvdRelease");
  return Meta(std::move(id), std::move(type), std::move(f));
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
