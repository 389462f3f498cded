/*
 * Turns an add-on's manifest JSON into records and back. Reading runs from the manifest down:
 * resources first, then the catalogs, each of which reads its own extras. Strictness falls along
 * the way: a resource of the wrong kind raises an error, while an unreadable extra becomes a
 * placeholder. Variant spellings are normalised on reading, so the writers produce one form: plain
 * resource names come out as objects, and the older extra keys come out as "extra".
 */
#include "app/features/connection/types/stremio_manifest.h"

#include <algorithm>
#include <utility>

namespace korvel {
using namespace jsonread;

ResourceObject ResourceObject::fromJson(const Json& json) {
  asObject(json, "resource");
  ResourceObject r;
  r.name = requiredText(json, "name");
  r.types = optionalTextList(json, "types");
  r.idPrefixes = optionalTextList(json, "idPrefixes");
  r.idPrefix = optionalTextList(json, "idPrefix");
  return r;
}

OrderedJson ResourceObject::toJson() const {
  using jsonwrite::optional;
  OrderedJson j;
  j["name"] = name;
  j["types"] = optional(types);
  j["idPrefixes"] = optional(idPrefixes);
  j["idPrefix"] = optional(idPrefix);
  return j;
}

StremioManifestCatalogExtra StremioManifestCatalogExtra::fromJson(const Json& json) noexcept {
  try {
    asObject(json, "catalog extra");
    StremioManifestCatalogExtra e;
    e.name = requiredText(json, "name");
    e.options = optionalAnyList(json, "options");
    // A value that is not a boolean leaves `isRequired` absent and does not fail the extra.
    if (const Json* required = find(json, "isRequired"); required && required->is_boolean())
      e.isRequired = required->get<bool>();
    return e;
  } catch (...) {
    // Swallowing every exception here keeps the noexcept promise; one escaping would end the
    // program.
    return {kUnparsedName, std::vector<Json>{}};
  }
}

OrderedJson StremioManifestCatalogExtra::toJson() const {
  OrderedJson j;
  j["name"] = name;
  j["options"] = jsonwrite::values(options);
  // Written only when the add-on said it, so absent stays distinct from false.
  if (isRequired) j["isRequired"] = *isRequired;
  return j;
}

namespace {

// The texts of a list, when it is one; anything else in it is passed over.
std::vector<std::string> textsOf(const Json& json, const char* key) {
  std::vector<std::string> out;
  const Json* list = find(json, key);
  if (!list || !list->is_array()) return out;
  for (const Json& e : *list)
    if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

// Merges both name lists, supported names first, then required ones not yet present. With
// extraSupported ["search"], extraRequired ["genre"] and genres ["Drama"], the result is "search"
// with nothing set, then "genre" with options ["Drama"] and `isRequired` true.
std::optional<std::vector<StremioManifestCatalogExtra>> olderFormExtras(const Json& json) {
  std::vector<std::string> supported = textsOf(json, "extraSupported");
  std::vector<std::string> required = textsOf(json, "extraRequired");
  for (const auto& name : required)
    if (std::find(supported.begin(), supported.end(), name) == supported.end()) supported.push_back(name);
  // No names at all leaves the catalog's `extra` absent, not an empty list.
  if (supported.empty()) return std::nullopt;
  std::vector<Json> genres;
  if (const Json* list = find(json, "genres"); list && list->is_array()) genres.assign(list->begin(), list->end());
  std::vector<StremioManifestCatalogExtra> out;
  for (const auto& name : supported) {
    StremioManifestCatalogExtra e;
    e.name = name;
    if (name == "genre" && !genres.empty()) e.options = genres;
    if (std::find(required.begin(), required.end(), name) != required.end()) e.isRequired = true;
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

StremioManifestCatalog StremioManifestCatalog::fromJson(const Json& json) {
  asObject(json, "catalog");
  StremioManifestCatalog c;
  c.id = requiredText(json, "id");
  c.type = requiredText(json, "type");
  // The element reader cannot throw, so one malformed extra does not cost the catalog.
  c.extra = optionalList(json, "extra", StremioManifestCatalogExtra::fromJson);
  c.name = optionalText(json, "name");
  if (!c.extra) c.extra = olderFormExtras(json);
  return c;
}

OrderedJson StremioManifestCatalog::toJson() const {
  OrderedJson j;
  j["type"] = type;
  j["id"] = id;
  j["name"] = jsonwrite::optional(name);
  j["extra"] = jsonwrite::records(extra);
  return j;
}

namespace {

// Gives every resource the object form: "stream" becomes a resource with that name and its three
// lists absent.
std::vector<ResourceObject> readResources(const Json& json) {
  const Json* list = find(json, "resources");
  if (!list) failMissing("resources");
  if (!list->is_array()) failKind("resources", "a list", *list);
  std::vector<ResourceObject> out;
  out.reserve(list->size());
  size_t i = 0;
  for (const Json& element : *list) {
    if (element.is_string()) {
      out.push_back({element.get<std::string>(), std::nullopt, std::nullopt, std::nullopt});
    } else if (element.is_object()) {
      try {
        out.push_back(ResourceObject::fromJson(element));
      } catch (const FormatError& e) {
        // Adds the element's position to the message: a failure in the third element is reported
        // under "resources"[2].
        rethrowUnder("\"resources\"[" + std::to_string(i) + "]: ", e);
      }
    } else {
      failElement("resources", i, "an object or a name", element);
    }
    ++i;
  }
  return out;
}

}  // namespace

StremioManifest StremioManifest::fromJson(const Json& json) {
  asObject(json, "manifest");
  // The resources are normalised before any other key is read, so their failure comes first.
  std::vector<ResourceObject> resources = readResources(json);
  StremioManifest m;
  m.id = requiredText(json, "id");
  m.name = requiredText(json, "name");
  m.catalogs = optionalList(json, "catalogs", StremioManifestCatalog::fromJson);
  m.idPrefixes = optionalTextList(json, "idPrefixes");
  m.icon = optionalText(json, "icon");
  m.types = optionalTextList(json, "types");
  m.resources = std::move(resources);
  if (const Json* hints = find(json, "behaviorHints"); hints && hints->is_object()) {
    // Only a JSON true counts; a missing key, the text "true" or the number 1 gives false.
    auto flag = [&](const char* key) {
      auto it = hints->find(key);
      return it != hints->end() && it->is_boolean() && it->get<bool>();
    };
    m.behaviorHints.configurable = flag("configurable");
    m.behaviorHints.configurationRequired = flag("configurationRequired");
  }
  return m;
}

StremioManifest StremioManifest::fromJson(Json&& json) {
  // Must outlive the call below, since the reading happens there. `json` is an lvalue by name, so
  // that call picks the const overload and does not recurse.
  jsonread::ConsumingRead consume;
  return fromJson(std::as_const(json));
}

OrderedJson StremioManifest::toJson() const {
  using jsonwrite::optional;
  OrderedJson j;
  j["id"] = id;
  j["name"] = name;
  j["catalogs"] = jsonwrite::records(catalogs);
  j["idPrefixes"] = optional(idPrefixes);
  j["icon"] = optional(icon);
  j["types"] = optional(types);
  j["resources"] = jsonwrite::records(resources);
  return j;
}

}  // namespace korvel
