#pragma once
// Strict key-by-key reading of decoded JSON objects, and the writers' counterparts.
// Every failure is a FormatError naming the key, e.g. `"season": expected a number, got "1"`;
// failures inside lists and nested records carry the path: `"videos"[3]: "season": missing`.
// Absent and null are the same for optional keys.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json/date_time.h"
#include "platform/json/format_error.h"

namespace korvel {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

namespace jsonread {

// While one is alive on this thread, the readers move texts and kept values out of the tree
// instead of copying them. For documents read once and dropped: see the fromJson(Json&&) entry
// points of the document records.
class ConsumingRead {
 public:
  ConsumingRead();
  ~ConsumingRead();
  ConsumingRead(const ConsumingRead&) = delete;
  ConsumingRead& operator=(const ConsumingRead&) = delete;

 private:
  bool _previous;
};
bool consuming();

// The text of a string value: moved out while consuming, copied otherwise.
inline std::string takeText(const Json& value) {
  if (consuming()) return std::move(const_cast<Json&>(value).get_ref<std::string&>());
  return value.get_ref<const std::string&>();
}

// A short printable form of a value for messages (long values are cut).
std::string describe(const Json& value);

[[noreturn]] void failKind(std::string_view key, std::string_view expected, const Json& got);
[[noreturn]] void failMissing(std::string_view key);
// For the element `index` of the list under `key`.
[[noreturn]] void failElement(std::string_view key, size_t index, std::string_view expected,
                              const Json& got);
// Re-throws `error` with `prefix` in front of its message.
[[noreturn]] void rethrowUnder(const std::string& prefix, const FormatError& error);

// `value` itself, which must be an object; `what` names it in the message.
const Json& asObject(const Json& value, std::string_view what = "document");

// The member, or nullptr when absent or null.
inline const Json* find(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string requiredText(const Json& object, const char* key);
std::optional<std::string> optionalText(const Json& object, const char* key);
std::vector<std::string> requiredTextList(const Json& object, const char* key);
std::optional<std::vector<std::string>> optionalTextList(const Json& object, const char* key);

// Whole numbers: a real is cut toward zero (7.9 gives 7); outside 64 bits fails.
int64_t requiredWhole(const Json& object, const char* key);
std::optional<int64_t> optionalWhole(const Json& object, const char* key);
std::optional<double> optionalReal(const Json& object, const char* key);

bool requiredBool(const Json& object, const char* key);
std::optional<bool> optionalBool(const Json& object, const char* key);

// ISO 8601 text.
std::optional<DateTime> optionalDateTime(const Json& object, const char* key);

// Kept as it is; null when absent.
Json anyValue(const Json& object, const char* key);
// A list whose elements may be of any kind.
std::optional<std::vector<Json>> optionalAnyList(const Json& object, const char* key);
// An object kept as it is; null when absent.
Json optionalObjectValue(const Json& object, const char* key);

// A list of objects, each read by `read(const Json&)`.
template <typename F>
auto requiredList(const Json& object, const char* key, F&& read)
    -> std::vector<decltype(read(object))> {
  const Json* list = find(object, key);
  if (!list) failMissing(key);
  if (!list->is_array()) failKind(key, "a list", *list);
  std::vector<decltype(read(object))> out;
  out.reserve(list->size());
  size_t i = 0;
  for (const Json& element : *list) {
    if (!element.is_object())
      failElement(key, i, "an object", element);
    try {
      out.push_back(read(element));
    } catch (const FormatError& e) {
      rethrowUnder("\"" + std::string(key) + "\"[" + std::to_string(i) + "]: ", e);
    }
    ++i;
  }
  return out;
}

template <typename F>
auto optionalList(const Json& object, const char* key, F&& read)
    -> std::optional<std::vector<decltype(read(object))>> {
  if (!find(object, key)) return std::nullopt;
  return requiredList(object, key, std::forward<F>(read));
}

// A nested object read by `read`.
template <typename F>
auto requiredRecord(const Json& object, const char* key, F&& read) -> decltype(read(object)) {
  const Json* value = find(object, key);
  if (!value) failMissing(key);
  if (!value->is_object()) failKind(key, "an object", *value);
  try {
    return read(*value);
  } catch (const FormatError& e) {
    rethrowUnder("\"" + std::string(key) + "\": ", e);
  }
}

template <typename F>
auto optionalRecord(const Json& object, const char* key, F&& read)
    -> std::optional<decltype(read(object))> {
  if (!find(object, key)) return std::nullopt;
  return requiredRecord(object, key, std::forward<F>(read));
}

}  // namespace jsonread

namespace jsonwrite {

template <typename T>
OrderedJson optional(const std::optional<T>& value) {
  return value ? OrderedJson(*value) : OrderedJson(nullptr);
}
inline OrderedJson optional(const std::optional<DateTime>& value) {
  return value ? OrderedJson(value->toIso8601()) : OrderedJson(nullptr);
}
inline OrderedJson any(const Json& value) { return OrderedJson(value); }

template <typename T>
OrderedJson records(const std::vector<T>& list) {
  OrderedJson out = OrderedJson::array();
  for (const T& item : list) out.push_back(item.toJson());
  return out;
}
template <typename T>
OrderedJson records(const std::optional<std::vector<T>>& list) {
  return list ? records(*list) : OrderedJson(nullptr);
}
inline OrderedJson values(const std::optional<std::vector<Json>>& list) {
  if (!list) return nullptr;
  OrderedJson out = OrderedJson::array();
  for (const Json& v : *list) out.push_back(OrderedJson(v));
  return out;
}

}  // namespace jsonwrite
}  // namespace korvel
