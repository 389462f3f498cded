#pragma once
// The filters a library offers (from its catalogs' extras) and the values chosen for them.
#include <optional>
#include <string>
#include <vector>

#include "platform/json/json_fields.h"

namespace korvel {

enum class ConnectionFilterType { options, text };

struct ConnectionFilter {
  std::string title;  // the extra's name: "genre", "search", "skip", ...
  ConnectionFilterType type = ConnectionFilterType::text;
  std::optional<std::vector<Json>> values;  // the extra's options; only for `options`

  bool operator==(const ConnectionFilter&) const = default;
};

struct ConnectionFilterItem {
  std::string title;  // the extra's name
  Json value;         // its text form is sent

  bool operator==(const ConnectionFilterItem&) const = default;
};

}  // namespace korvel
