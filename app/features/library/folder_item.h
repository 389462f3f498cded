#pragma once
// One selectable catalog ("folder") of a connection's add-ons.
#include <string>

#include "app/features/connection/types/stremio_manifest.h"

namespace korvel {

struct FolderItem {
  std::string title;
  std::string id;      // catalog type, "-", catalog id (the form stored libraries keep)
  std::string icon = "movie";
  std::string config;  // the JSON text of the library catalog entry for this catalog
  std::string addon;   // the manifest URL as the connection lists it

  // Two add-ons may share a catalog id, so a selection goes by add-on as well.
  std::string key() const { return addon + '\n' + id; }

  static FolderItem from(const StremioManifest& manifest, const StremioManifestCatalog& catalog,
                         const std::string& addonUrl);
  bool operator==(const FolderItem&) const = default;
};

}  // namespace korvel
