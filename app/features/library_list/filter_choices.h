#pragma once
// The chosen values of the filter chips: one per filter title, in the order they were chosen.
// No GTK.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/features/connection/types/connection_filter.h"
#include "app/features/connection/types/meta.h"

namespace korvel {

class FilterChoices {
 public:
  const Json* chosen(const std::string& title) const;
  void choose(const std::string& title, Json value);
  void remove(const std::string& title);
  // The report: every entry, in the order it was added.
  std::vector<ConnectionFilterItem> items() const;

 private:
  std::vector<std::pair<std::string, Json>> _entries;
};

// First character upper case, the rest lower case ("" stays "").
std::string capitalise(const std::string& text);
// The chip's label: the chosen value capitalised, else the filter title capitalised.
std::string chipLabel(const ConnectionFilter& filter, const FilterChoices& choices);

}  // namespace korvel
