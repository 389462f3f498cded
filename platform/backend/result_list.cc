/*
 * Turns a list reply into a ResultList or throws ClientException, never returning a partly read
 * page. The outer shape is checked first, then pagingNumber vets each paging number, and the
 * records are copied last.
 */
#include "platform/backend/result_list.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/backend/client_exception.h"

namespace korvel {
namespace {

// A paging number: absent gives `fallback`; anything but a whole number within int fails.
int pagingNumber(const nlohmann::json& data, const char* key, int fallback, const std::string& url) {
  auto it = data.find(key);
  if (it == data.end() || it->is_null()) return fallback;
  auto bad = [&]() -> ClientException {
    return ClientException(url, 200, nlohmann::json::object(), false,
                           std::string("The reply's \"") + key + "\" is not a whole number in range");
  };
  // Tested first because is_number_integer() also holds for unsigned values: read as int64_t,
  // 18446744073709551615 would become -1 and pass the range check below.
  if (it->is_number_unsigned()) {
    if (it->get<uint64_t>() > uint64_t(std::numeric_limits<int>::max())) throw bad();
    return int(it->get<uint64_t>());
  }
  if (it->is_number_integer()) {
    int64_t v = it->get<int64_t>();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) throw bad();
    return int(v);
  }
  if (it->is_number_float()) {
    double v = it->get<double>();
    // 30.0 gives 30, while 2.5, 1e10 and NaN throw. The cast waits for the range test, since
    // converting an out-of-range double to int is undefined.
    if (!std::isfinite(v) || std::trunc(v) != v || v < double(std::numeric_limits<int>::min()) ||
        v > double(std::numeric_limits<int>::max()))
      throw bad();
    return int(v);
  }
  throw bad();
}

}  // namespace

ResultList readResultList(const nlohmann::json& data, const std::string& url) {
  if (!data.is_object() || !data.contains("items") || !data["items"].is_array())
    throw ClientException(url, 200, nlohmann::json::object(), false, "The reply is not a list of records");
  ResultList out;
  out.page = pagingNumber(data, "page", 1, url);
  // An absent or null perPage becomes 0 here, not the struct's default of 30.
  out.perPage = pagingNumber(data, "perPage", 0, url);
  out.totalItems = pagingNumber(data, "totalItems", 0, url);
  out.totalPages = pagingNumber(data, "totalPages", 0, url);
  out.items.reserve(data["items"].size());
  for (const auto& item : data["items"]) out.items.push_back(item);
  return out;
}

}  // namespace korvel
