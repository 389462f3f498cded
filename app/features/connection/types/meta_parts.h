/*
 * Plain value types that Meta holds in optional lists, or singly for BehaviorHints. Each pairs a
 * fromJson reader with a toJson writer and compares member by member, which the defaulted equality
 * of MetaFields relies on. A new member joins the comparison by itself but has to be added to the
 * reader and writer by hand.
 */
#pragma once
// The small records nested in an add-on's item metadata.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/json/json_fields.h"

namespace korvel {

struct Trailer {
  std::string source;
  std::optional<std::string> type;

  static Trailer fromJson(const Json& json);
  OrderedJson toJson() const;
  bool operator==(const Trailer&) const = default;
};

struct TrailerStream {
  std::string title;
  std::string ytId;  // a YouTube video id

  static TrailerStream fromJson(const Json& json);
  OrderedJson toJson() const;
  bool operator==(const TrailerStream&) const = default;
};

struct CreditsCast {
  std::string character;
  std::string name;
  std::optional<std::string> profilePath;
  // Stays 0 unless set, so an unset id looks the same as a real 0.
  int64_t id = 0;

  static CreditsCast fromJson(const Json& json);
  OrderedJson toJson() const;
  bool operator==(const CreditsCast&) const = default;
};

struct CreditsCrew {
  std::string department;
  std::string job;
  std::string name;
  std::optional<std::string> profilePath;
  int64_t id = 0;

  static CreditsCrew fromJson(const Json& json);
  OrderedJson toJson() const;
  bool operator==(const CreditsCrew&) const = default;
};

// Every part is optional, so a Link with nothing set is a valid value.
struct Link {
  std::optional<std::string> name;
  std::optional<std::string> category;
  std::optional<std::string> url;

  static Link fromJson(const Json& json);
  OrderedJson toJson() const;
  bool operator==(const Link&) const = default;
};

struct BehaviorHints {
  Json defaultVideoId;  // any value; null when absent
  bool hasScheduledVideos = false;

  static BehaviorHints fromJson(const Json& json);
  OrderedJson toJson() const;
  bool operator==(const BehaviorHints&) const = default;
};

}  // namespace korvel
