/*
 * Builds add-on manifests as JSON values. The three manifest kinds start from one skeleton and
 * differ in their resources and catalogs; the logo and icon helpers then change a finished
 * manifest taken by value, so the caller's copy stays as it was.
 */
#include "peers/addon/addon_variants.h"

namespace korvel::peers::variants {

using nlohmann::json;

namespace {
json base(const std::string& id, const std::string& name, json resources, json catalogs) {
  return json{{"id", id},
              {"version", "1.0.0"},
              {"name", name},
              {"description", name + " for tests"},
              {"types", json::array({"movie", "series"})},
              {"resources", std::move(resources)},
              {"catalogs", std::move(catalogs)},
              {"idPrefixes", json::array({"tt"})}};
}
json defaultCatalogs() {
  return json::array({{{"type", "movie"}, {"id", "top"}, {"name", "Popular"}},
                      {{"type", "series"}, {"id", "top"}}});
}
}  // namespace

// Only null selects the default pair of catalogs; an empty array is kept and gives a manifest that
// lists none.
json catalogOnly(const std::string& id, const std::string& name, const json& catalogs) {
  return base(id, name, json::array({"catalog"}), catalogs.is_null() ? defaultCatalogs() : catalogs);
}

json streamOnly(const std::string& id, const std::string& name) {
  return base(id, name, json::array({{{"name", "stream"}, {"types", json::array({"movie", "series"})}}}),
              json::array());
}

json full(const std::string& id, const std::string& name, const json& catalogs) {
  return base(id, name, json::array({"catalog", "meta", "stream"}), catalogs.is_null() ? defaultCatalogs() : catalogs);
}

json sharedCatalog(const std::string& name) {
  json c = {{"type", "movie"}, {"id", "top"}};
  // An empty name leaves the key out altogether, rather than sending an empty string.
  if (!name.empty()) c["name"] = name;
  return json::array({c});
}

json withLogo(json manifest, const std::string& url) {
  manifest["logo"] = url;
  // The suffix keeps the two addresses apart, so a request shows which picture was asked for.
  manifest["icon"] = url + "?icon";
  return manifest;
}

json withIconOnly(json manifest, const std::string& url) {
  manifest.erase("logo");
  manifest["icon"] = url;
  return manifest;
}

}  // namespace korvel::peers::variants
