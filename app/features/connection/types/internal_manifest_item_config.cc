/*
 * Reads and writes the catalog entries of a library's config. Reading works from the outside in:
 * the list is checked first, then each element's text is parsed as JSON and its item read as a
 * nested record. One bad element fails the whole list, and its error is rethrown under the
 * element's index. Writing mirrors the reading, with keys in the order they are assigned.
 */
#include "app/features/connection/types/internal_manifest_item_config.h"

#include "platform/json/json_document.h"

namespace korvel {
using namespace jsonread;

InternalItem InternalItem::fromJson(const Json& json) {
  asObject(json, "catalog item");
  InternalItem i;
  i.id = requiredText(json, "id");
  i.name = optionalText(json, "name");
  i.type = requiredText(json, "type");
  // A missing or non-list "extra" leaves the field absent, while [] gives an empty vector; toJson
  // writes the key back in the second case alone.
  if (const Json* extra = find(json, "extra"); extra && extra->is_array()) {
    i.extra.emplace();
    for (const Json& e : *extra)
      if (e.is_object()) i.extra->push_back(StremioManifestCatalogExtra::fromJson(e));
  }
  return i;
}

OrderedJson InternalItem::toJson() const {
  OrderedJson j;
  j["id"] = id;
  j["name"] = jsonwrite::optional(name);
  j["type"] = type;
  if (extra) j["extra"] = jsonwrite::records(*extra);
  return j;
}

InternalManifestItemConfig InternalManifestItemConfig::fromJson(const Json& json) {
  asObject(json, "catalog entry");
  InternalManifestItemConfig c;
  c.addon = requiredText(json, "addon");
  c.item = requiredRecord(json, "item", InternalItem::fromJson);
  return c;
}

InternalManifestItemConfig InternalManifestItemConfig::fromText(std::string_view text) {
  return fromJson(parseJsonObject(text));
}

OrderedJson InternalManifestItemConfig::toJson() const {
  OrderedJson j;
  j["item"] = item.toJson();
  j["addon"] = addon;
  return j;
}

std::vector<InternalManifestItemConfig> readLibraryCatalogEntries(const Json& config) {
  if (!config.is_array())
    throw FormatError("library config: expected a list, got " + describe(config));
  std::vector<InternalManifestItemConfig> out;
  out.reserve(config.size());
  size_t i = 0;
  for (const Json& element : config) {
    if (!element.is_string()) failElement("config", i, "text", element);
    try {
      out.push_back(InternalManifestItemConfig::fromText(element.get_ref<const std::string&>()));
    } catch (const FormatError& e) {
      // The index counts from zero, so the third entry's errors go under "config"[2].
      rethrowUnder("\"config\"[" + std::to_string(i) + "]: ", e);
    }
    ++i;
  }
  return out;
}

}  // namespace korvel
