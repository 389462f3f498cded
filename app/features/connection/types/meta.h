#pragma once
// Metadata of one add-on item: a catalog entry, or the full record of the item page.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/jsonable.h"
#include "app/features/connection/types/meta_parts.h"
#include "app/features/connection/types/video.h"
#include "platform/json/json_fields.h"

namespace korvel {

// Every field of a Meta but its id and type, so they can be given by name:
// Meta("tt0133093", "movie", {.name = "The Matrix", .year = 1999}).
struct MetaFields {
  std::optional<std::string> imdbId;
  std::optional<std::string> name;
  std::optional<std::map<std::string, std::optional<double>>> popularities;
  std::optional<std::vector<std::string>> cast;
  std::optional<std::string> country;
  std::optional<std::string> description;
  std::optional<std::vector<std::string>> genre;
  Json imdbRating_;  // add-ons send text or numbers; null when absent
  std::optional<std::string> poster;
  std::optional<DateTime> released;
  std::optional<std::string> slug;
  Json year;
  std::optional<std::string> status;
  Json tvdbId;
  std::optional<std::vector<Json>> director;
  std::optional<std::vector<std::string>> writer;
  std::optional<std::string> background;
  std::optional<std::string> logo;
  std::optional<std::string> awards;
  std::optional<int64_t> moviedbId;
  std::optional<std::string> runtime;
  std::optional<std::vector<Trailer>> trailers;
  std::optional<double> popularity;
  std::optional<std::vector<Video>> videos;
  std::optional<std::vector<std::string>> genres;
  Json releaseInfo_;
  std::optional<std::vector<TrailerStream>> trailerStreams;
  std::optional<std::vector<Link>> links;
  std::optional<BehaviorHints> behaviorHints;
  std::optional<std::vector<CreditsCast>> creditsCast;
  std::optional<std::vector<CreditsCrew>> creditsCrew;
  std::optional<std::string> language;
  std::optional<DateTime> dvdRelease;
  std::optional<std::string> posterShape;  // "poster", "square" or "landscape": the card's shape

  bool operator==(const MetaFields&) const = default;
};

class Meta : public LibraryItem, public MetaFields {
 public:
  Meta(std::string id, std::string type, MetaFields fields = {})
      : MetaFields(std::move(fields)), id(std::move(id)), type(std::move(type)) {}

  std::string id;
  std::string type;

  // A field of the wrong kind reads as absent; a missing or wrong "id" or "type" fails.
  static Meta fromJson(const Json& json);
  OrderedJson toJson() const override;

  // The rating as text (a number gives its decimal form); empty when there is none.
  std::string imdbRating() const;
  // The release info as text; none when there is none.
  std::optional<std::string> releaseInfo() const;
  // The same item under another id (an episode's video id).
  Meta copyWith(std::string newId) const;

  bool operator==(const Meta& o) const {
    return id == o.id && type == o.type &&
           static_cast<const MetaFields&>(*this) == static_cast<const MetaFields&>(o);
  }
};

// The text form of any JSON value: text as it is, numbers in decimal, others as JSON text.
std::string textFormOf(const Json& value);

}  // namespace korvel
