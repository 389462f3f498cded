/*
 * Carries a list of Meta with its page numbers and an optional flag for more, and writes them as
 * JSON. The base can be built and copied only from within the hierarchy, so other code makes pages
 * as PagePaginatedResult and reads them through either type.
 */
#pragma once
// One page of a library's items as the add-on client hands it to the screens.
#include <cstdint>
#include <optional>
#include <vector>

#include "app/features/connection/types/meta.h"

namespace korvel {

// Items are Meta, the only kind of LibraryItem.
class PaginatedResult {
 public:
  virtual ~PaginatedResult() = default;

  std::vector<Meta> items;
  std::optional<bool> hasMore;
  int64_t totalPages = 0;
  int64_t currentPage = 0;

  OrderedJson toJson() const;

 protected:
  PaginatedResult() = default;
  PaginatedResult(std::vector<Meta> items, std::optional<bool> hasMore, int64_t totalPages,
                  int64_t currentPage)
      : items(std::move(items)),
        hasMore(hasMore),
        totalPages(totalPages),
        currentPage(currentPage) {}
  // Declaring the destructor suppresses the implicit moves, so they are defaulted by hand; without
  // them a moved page would copy its items.
  PaginatedResult(const PaginatedResult&) = default;
  PaginatedResult(PaginatedResult&&) = default;
  PaginatedResult& operator=(const PaginatedResult&) = default;
  PaginatedResult& operator=(PaginatedResult&&) = default;
};

class PagePaginatedResult : public PaginatedResult {
 public:
  PagePaginatedResult() = default;
  PagePaginatedResult(std::vector<Meta> items, std::optional<bool> hasMore, int64_t totalPages,
                      int64_t currentPage)
      : PaginatedResult(std::move(items), hasMore, totalPages, currentPage) {}
};

// Not virtual: fields added by a derived class would not be written.
inline OrderedJson PaginatedResult::toJson() const {
  OrderedJson j;
  j["items"] = jsonwrite::records(items);
  j["hasMore"] = jsonwrite::optional(hasMore);
  j["totalPages"] = totalPages;
  j["currentPage"] = currentPage;
  return j;
}

}  // namespace korvel
