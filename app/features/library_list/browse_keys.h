#pragma once
// Cache keys and locations of the browsing screens. Every part taken from outside (ids, filter
// titles and values, search text) is percent-encoded, so no choice of texts makes two different
// requests share a key, and ids with "/", "?", "#" or "%" survive the trip through the router.
#include <optional>
#include <string>
#include <vector>

#include "app/features/connection/types/connection_filter.h"
#include "app/features/connection/types/meta.h"

namespace korvel {

// "loadLibrary" + id, then "&" + title "=" + value for each filter (fixed ones first).
std::string itemsQueryKey(const std::string& libraryId, const std::vector<ConnectionFilterItem>& filters);
// One per connection: libraries of the same connection share the read.
std::string connectionQueryKey(const std::string& connectionId);
// By the libraries given (none: the user's full list) and the search text.
std::string homeQueryKey(const std::optional<std::vector<std::string>>& libraryIds, const std::string& search);

// The search filter item: "search" with the text, only when the trimmed text is not empty.
std::vector<ConnectionFilterItem> searchFilterItems(const std::optional<std::string>& search);

// "/info/stremio/<connection>/<library>/<type>/<id>?hero=<prefix><type><id>", segments and the
// hero value percent-encoded.
std::string itemLocation(const std::string& connectionId, const std::string& libraryId, const Meta& item,
                         const std::string& heroPrefix);
// The transition tag the card and the item page share.
std::string heroTag(const Meta& item, const std::string& heroPrefix);

}  // namespace korvel
