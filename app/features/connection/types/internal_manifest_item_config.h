#pragma once
// One catalog entry of a library's config: which add-on, and which of its catalogs. The
// library's config is a list of texts, each the JSON encoding of one entry.
#include <optional>
#include <string>
#include <vector>

#include "app/features/connection/types/stremio_manifest.h"
#include "platform/json/json_fields.h"

namespace korvel {

struct InternalItem {
  std::string id;  // the catalog id
  std::optional<std::string> name;
  std::string type;  // the catalog's content type
  // The catalog's extras as the manifest gave them when the entry was written; absent when the
  // entry keeps none. Read leniently (an element that is not an object is passed over).
  std::optional<std::vector<StremioManifestCatalogExtra>> extra = std::nullopt;

  static InternalItem fromJson(const Json& json);
  OrderedJson toJson() const;
  bool operator==(const InternalItem&) const = default;
};

struct InternalManifestItemConfig {
  std::string addon;  // the add-on's manifest URL
  InternalItem item;

  static InternalManifestItemConfig fromJson(const Json& json);
  // One element of a library's config: JSON text holding an object.
  static InternalManifestItemConfig fromText(std::string_view text);
  OrderedJson toJson() const;
  bool operator==(const InternalManifestItemConfig&) const = default;
};

// A library's whole config: a list whose every element is such a text. Any other shape fails.
std::vector<InternalManifestItemConfig> readLibraryCatalogEntries(const Json& config);

}  // namespace korvel
