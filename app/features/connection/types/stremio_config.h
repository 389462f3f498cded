#pragma once
// The configuration of a "stremio_addons" connection: its add-ons' manifest URLs in order.
#include <optional>
#include <string>
#include <vector>

#include "platform/json/json_fields.h"

namespace korvel {

struct StremioConfig {
  std::vector<std::string> addons;
  // Read and carried; nothing acts on them.
  std::optional<std::vector<std::string>> movieIframe;
  std::optional<std::vector<std::string>> seriesIframe;

  // All three keys.
  static StremioConfig fromJson(const Json& json);
  // "addons" alone, as the add-on client reads it; the other keys are not looked at.
  static StremioConfig addonsFromJson(const Json& json);
  OrderedJson toJson() const;
  bool operator==(const StremioConfig&) const = default;
};

}  // namespace korvel
