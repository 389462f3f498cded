/*
 * Builds the strings that identify cached reads and item pages, plus the search filter that feeds
 * into them. Outside texts are encoded before being joined, so the separators stay unambiguous.
 */
#include "app/features/library_list/browse_keys.h"

#include <glib.h>

#include "platform/http/uri_component.h"

namespace korvel {

std::string itemsQueryKey(const std::string& libraryId, const std::vector<ConnectionFilterItem>& filters) {
  std::string key = "loadLibrary" + encodeUnreserved(libraryId);
  for (const auto& f : filters) key += "&" + encodeUnreserved(f.title) + "=" + encodeUnreserved(textFormOf(f.value));
  return key;
}

std::string connectionQueryKey(const std::string& connectionId) { return "connection/" + encodeUnreserved(connectionId); }

// Ids "a" and "b" with search "x y" give "home/given/a/b?search=x%20y". The "/given" and "/all"
// parts keep a library whose id is "all" apart from the full list.
std::string homeQueryKey(const std::optional<std::vector<std::string>>& libraryIds, const std::string& search) {
  std::string key = "home";
  if (libraryIds) {
    key += "/given";
    for (const auto& id : *libraryIds) key += "/" + encodeUnreserved(id);
  } else {
    key += "/all";
  }
  return key + "?search=" + encodeUnreserved(search);
}

std::vector<ConnectionFilterItem> searchFilterItems(const std::optional<std::string>& search) {
  if (!search) return {};
  // g_strstrip() edits its argument in place, so it gets a copy. Trimming only decides blankness:
  // " x " is passed on with its spaces.
  gchar* copy = g_strdup(search->c_str());
  bool blank = *g_strstrip(copy) == '\0';
  g_free(copy);
  if (blank) return {};
  return {ConnectionFilterItem{"search", Json(*search)}};
}

std::string heroTag(const Meta& item, const std::string& heroPrefix) { return heroPrefix + item.type + item.id; }

std::string itemLocation(const std::string& connectionId, const std::string& libraryId, const Meta& item,
                         const std::string& heroPrefix) {
  return "/info/stremio/" + encodeUnreserved(connectionId) + "/" + encodeUnreserved(libraryId) + "/" +
         encodeUnreserved(item.type) + "/" + encodeUnreserved(item.id) + "?hero=" + encodeUnreserved(heroTag(item, heroPrefix));
}

}  // namespace korvel
