#pragma once
// One page of a list reply, read strictly enough that no server value is cast out of range.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace korvel {

struct ResultList {
  int page = 1;
  int perPage = 30;
  int totalItems = 0;
  int totalPages = 0;
  std::vector<nlohmann::json> items;
};

// Every paging number must be a whole number within int, and "items" a list; anything else is a
// ClientException naming `url`.
ResultList readResultList(const nlohmann::json& data, const std::string& url);

}  // namespace korvel
