#include "app/features/library_list/browse_keys.h"

#include <glib.h>

namespace korvel {

std::string encodeKeyPart(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (g_ascii_isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string itemsQueryKey(const std::string& libraryId, const std::vector<ConnectionFilterItem>& filters) {
  std::string key = "loadLibrary" + encodeKeyPart(libraryId);
  for (const auto& f : filters) key += "&" + encodeKeyPart(f.title) + "=" + encodeKeyPart(textFormOf(f.value));
  return key;
}

std::string connectionQueryKey(const std::string& connectionId) { return "connection/" + encodeKeyPart(connectionId); }

std::string homeQueryKey(const std::optional<std::vector<std::string>>& libraryIds, const std::string& search) {
  std::string key = "home";
  if (libraryIds) {
    key += "/given";
    for (const auto& id : *libraryIds) key += "/" + encodeKeyPart(id);
  } else {
    key += "/all";
  }
  return key + "?search=" + encodeKeyPart(search);
}

std::vector<ConnectionFilterItem> searchFilterItems(const std::optional<std::string>& search) {
  if (!search) return {};
  gchar* copy = g_strdup(search->c_str());
  bool blank = *g_strstrip(copy) == '\0';
  g_free(copy);
  if (blank) return {};
  return {ConnectionFilterItem{"search", Json(*search)}};
}

std::string heroTag(const Meta& item, const std::string& heroPrefix) { return heroPrefix + item.type + item.id; }

std::string itemLocation(const std::string& connectionId, const std::string& libraryId, const Meta& item,
                         const std::string& heroPrefix) {
  return "/info/stremio/" + encodeKeyPart(connectionId) + "/" + encodeKeyPart(libraryId) + "/" +
         encodeKeyPart(item.type) + "/" + encodeKeyPart(item.id) + "?hero=" + encodeKeyPart(heroTag(item, heroPrefix));
}

}  // namespace korvel
