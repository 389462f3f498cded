#include "app/features/library/folder_item.h"

#include <glib.h>

#include "app/features/library/capitalize.h"

namespace korvel {

namespace {
std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && g_ascii_isspace(s[a])) ++a;
  while (b > a && g_ascii_isspace(s[b - 1])) --b;
  return s.substr(a, b - a);
}
}  // namespace

FolderItem FolderItem::from(const StremioManifest& manifest, const StremioManifestCatalog& catalog,
                            const std::string& addonUrl) {
  FolderItem f;
  f.title = catalog.name ? capitalize(catalog.type) + " - " + *catalog.name
                         : trim(manifest.name + " - " + capitalize(catalog.type));
  f.id = catalog.type + "-" + catalog.id;
  f.addon = addonUrl;
  std::string name = catalog.name ? trim(*catalog.name) : "";
  OrderedJson entry;
  entry["type"] = catalog.type;
  entry["id"] = f.id;
  entry["title"] = trim(name.empty() ? catalog.type : catalog.type + " " + *catalog.name);
  entry["addon"] = addonUrl;
  entry["item"] = catalog.toJson();
  f.config = entry.dump();
  return f;
}

}  // namespace korvel
