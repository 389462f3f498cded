/*
 * Turns one catalog of an add-on's manifest into a list row whose config text is the serialized
 * entry for that catalog.
 */
#include "app/features/library/folder_item.h"

#include <glib.h>

#include "app/features/library/capitalize.h"
#include "app/utils/ascii_trim.h"

namespace korvel {

FolderItem FolderItem::from(const StremioManifest& manifest, const StremioManifestCatalog& catalog,
                            const std::string& addonUrl) {
  FolderItem f;
  f.title = catalog.name ? capitalize(catalog.type) + " - " + *catalog.name
                         : asciiTrimmed(manifest.name + " - " + capitalize(catalog.type));
  f.id = catalog.type + "-" + catalog.id;
  f.addon = addonUrl;
  std::string name = catalog.name ? asciiTrimmed(*catalog.name) : "";
  OrderedJson entry;
  entry["type"] = catalog.type;
  entry["id"] = f.id;
  // For type "movie" and name "Top " this gives "movie Top". A name of blanks alone counts as no
  // name and leaves "movie".
  entry["title"] = asciiTrimmed(name.empty() ? catalog.type : catalog.type + " " + *catalog.name);
  entry["addon"] = addonUrl;
  entry["item"] = catalog.toJson();
  f.config = entry.dump();
  return f;
}

}  // namespace korvel
