#pragma once
// Manifests of the add-on kinds the connection screens must cope with, for AddonStandIn.
#include <nlohmann/json.hpp>

#include <string>

namespace korvel::peers::variants {

// Catalogs only (no "meta", no "stream" resource).
nlohmann::json catalogOnly(const std::string& id = "org.korvel.catalogs", const std::string& name = "Catalogs",
                           const nlohmann::json& catalogs = nullptr);
// Streams only.
nlohmann::json streamOnly(const std::string& id = "org.korvel.streams", const std::string& name = "Streams");
// Catalogs, metadata and streams; with a "logo".
nlohmann::json full(const std::string& id = "org.korvel.full", const std::string& name = "Full",
                    const nlohmann::json& catalogs = nullptr);
// A catalog list of one catalog, "movie"/"top", named or not: two add-ons given it share an id.
nlohmann::json sharedCatalog(const std::string& name = "Popular");
// Adds "logo" or, for the other variant, only "icon".
nlohmann::json withLogo(nlohmann::json manifest, const std::string& url);
nlohmann::json withIconOnly(nlohmann::json manifest, const std::string& url);

// How long a manifest that "never answers" is held: longer than any test runs.
inline constexpr unsigned kNeverMs = 3600 * 1000;

}  // namespace korvel::peers::variants
