#pragma once
// An add-on's manifest and the records nested in it.
#include <optional>
#include <string>
#include <vector>

#include "platform/json/json_fields.h"

namespace korvel {

struct ResourceObject {
  std::string name;  // "catalog", "meta", "stream", ...
  std::optional<std::vector<std::string>> types;
  std::optional<std::vector<std::string>> idPrefixes;
  std::optional<std::vector<std::string>> idPrefix;  // a second prefix list some add-ons send

  static ResourceObject fromJson(const Json& json);
  OrderedJson toJson() const;
  bool operator==(const ResourceObject&) const = default;
};

// One extra property a catalog accepts ("search", "genre", "skip", ...).
struct StremioManifestCatalogExtra {
  static constexpr const char* kUnparsedName = "Unable to parse";

  std::string name;
  std::optional<std::vector<Json>> options;
  // The catalog answers only with this extra given (a required genre). Absent when not said.
  std::optional<bool> isRequired = std::nullopt;

  // Never fails: an object that cannot be read becomes the extra "Unable to parse" with an
  // empty options list.
  static StremioManifestCatalogExtra fromJson(const Json& json) noexcept;
  OrderedJson toJson() const;
  bool operator==(const StremioManifestCatalogExtra&) const = default;
};

struct StremioManifestCatalog {
  std::string id;
  std::string type;
  std::optional<std::vector<StremioManifestCatalogExtra>> extra;
  std::optional<std::string> name;

  // Without "extra", the older form is read into it: "extraSupported" names the extras,
  // "extraRequired" those that are required, and "genres" the options of "genre".
  static StremioManifestCatalog fromJson(const Json& json);
  OrderedJson toJson() const;
  bool operator==(const StremioManifestCatalog&) const = default;
};

// The add-on wants to be set up on its own page before it can answer ("…/configure").
struct ManifestBehaviorHints {
  bool configurable = false;
  bool configurationRequired = false;
  bool operator==(const ManifestBehaviorHints&) const = default;
};

struct StremioManifest {
  std::string id;
  std::string name;
  // Read field by field; a hint of the wrong kind reads as false. Not written back.
  ManifestBehaviorHints behaviorHints;
  std::optional<std::vector<StremioManifestCatalog>> catalogs;
  std::optional<std::vector<std::string>> idPrefixes;
  std::optional<std::string> icon;
  std::optional<std::vector<std::string>> types;
  // Plain names in the document ("catalog") are read as resources with that name alone.
  std::vector<ResourceObject> resources;

  static StremioManifest fromJson(const Json& json);
  // Reads a document that is dropped afterwards, moving its texts out rather than copying.
  static StremioManifest fromJson(Json&& json);
  OrderedJson toJson() const;
  bool operator==(const StremioManifest&) const = default;
};

}  // namespace korvel
