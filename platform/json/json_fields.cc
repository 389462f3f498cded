/*
 * Turns members of a decoded JSON object into typed values, or throws a FormatError that names the
 * key. The readers look a member up with find, which treats null as absent, then check its kind,
 * then take it; where a required reader throws for an absent key, its optional twin returns
 * nothing. A thread-local flag decides whether texts and kept values are copied or moved out of
 * the tree. While it is set, such a member should be read only once, since the read leaves a
 * moved-from value behind.
 */
#include "platform/json/json_fields.h"

#include <cmath>
#include <limits>

namespace korvel::jsonread {
namespace {

constexpr size_t kDescribeMax = 60;

std::string quoted(std::string_view key) {
  std::string s;
  s.reserve(key.size() + 2);
  s += '"';
  s += key;
  s += '"';
  return s;
}

// Reals are accepted beside integers: the fraction is dropped toward zero, so -7.9 gives -7, and
// only then is the range checked. Text is refused even when it holds digits.
int64_t wholeOf(std::string_view key, const Json& v) {
  // is_number_integer is also true for unsigned values, so they are excluded here; get<int64_t> on
  // one above the signed maximum would wrap instead of failing.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u > uint64_t(std::numeric_limits<int64_t>::max()))
      failKind(key, "a whole number within 64 bits", v);
    return int64_t(u);
  }
  if (v.is_number_float()) {
    double d = std::trunc(v.get<double>());
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
      failKind(key, "a whole number within 64 bits", v);
    return int64_t(d);
  }
  failKind(key, "a number", v);
}

// Per thread, so a consuming read on one thread does not make readers on another empty their
// trees.
thread_local bool tConsuming = false;

}  // namespace

// The earlier state is saved rather than assumed false: when a nested scope ends, the outer one
// must still be consuming.
ConsumingRead::ConsumingRead() : _previous(tConsuming) { tConsuming = true; }
ConsumingRead::~ConsumingRead() { tConsuming = _previous; }
bool consuming() { return tConsuming; }

std::string describe(const Json& value) {
  // Bad UTF-8 is replaced because dump would otherwise throw its own exception while the error
  // message is being built.
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (text.size() > kDescribeMax) {
    text.resize(kDescribeMax);
    text += "…";
  }
  return text;
}

void failKind(std::string_view key, std::string_view expected, const Json& got) {
  throw FormatError(quoted(key) + ": expected " + std::string(expected) + ", got " +
                    describe(got));
}

void failMissing(std::string_view key) { throw FormatError(quoted(key) + ": missing"); }

void failElement(std::string_view key, size_t index, std::string_view expected, const Json& got) {
  throw FormatError(quoted(key) + "[" + std::to_string(index) + "]: expected " +
                    std::string(expected) + ", got " + describe(got));
}

void rethrowUnder(const std::string& prefix, const FormatError& error) {
  throw FormatError(prefix + error.what());
}

const Json& asObject(const Json& value, std::string_view what) {
  if (!value.is_object())
    throw FormatError(std::string(what) + ": expected an object, got " + describe(value));
  return value;
}

std::string requiredText(const Json& object, const char* key) {
  const Json* v = find(object, key);
  if (!v) failMissing(key);
  // Checked before taking, so the message can still show the value.
  if (!v->is_string()) failKind(key, "text", *v);
  return takeText(*v);
}

std::optional<std::string> optionalText(const Json& object, const char* key) {
  const Json* v = find(object, key);
  if (!v) return std::nullopt;
  if (!v->is_string()) failKind(key, "text", *v);
  return takeText(*v);
}

std::vector<std::string> requiredTextList(const Json& object, const char* key) {
  const Json* v = find(object, key);
  if (!v) failMissing(key);
  if (!v->is_array()) failKind(key, "a list", *v);
  std::vector<std::string> out;
  out.reserve(v->size());
  size_t i = 0;
  for (const Json& e : *v) {
    // Elements before a bad one may already have been moved out, so a consumed tree is not whole
    // after a failure.
    if (!e.is_string()) failElement(key, i, "text", e);
    out.push_back(takeText(e));
    ++i;
  }
  return out;
}

std::optional<std::vector<std::string>> optionalTextList(const Json& object, const char* key) {
  // This lookup takes nothing, so requiredTextList finds the list intact. An empty list comes back
  // as an empty list, not as nullopt.
  if (!find(object, key)) return std::nullopt;
  return requiredTextList(object, key);
}

int64_t requiredWhole(const Json& object, const char* key) {
  const Json* v = find(object, key);
  if (!v) failMissing(key);
  return wholeOf(key, *v);
}

std::optional<int64_t> optionalWhole(const Json& object, const char* key) {
  const Json* v = find(object, key);
  if (!v) return std::nullopt;
  return wholeOf(key, *v);
}

std::optional<double> optionalReal(const Json& object, const char* key) {
  const Json* v = find(object, key);
  if (!v) return std::nullopt;
  if (!v->is_number()) failKind(key, "a number", *v);
  return v->get<double>();
}

bool requiredBool(const Json& object, const char* key) {
  const Json* v = find(object, key);
  if (!v) failMissing(key);
  if (!v->is_boolean()) failKind(key, "true or false", *v);
  return v->get<bool>();
}

std::optional<bool> optionalBool(const Json& object, const char* key) {
  const Json* v = find(object, key);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) failKind(key, "true or false", *v);
  return v->get<bool>();
}

std::optional<DateTime> optionalDateTime(const Json& object, const char* key) {
  const Json* v = find(object, key);
  if (!v) return std::nullopt;
  if (!v->is_string()) failKind(key, "an ISO 8601 date-time", *v);
  // Read by reference, so the text stays in the tree even while consuming and can be quoted when
  // it does not parse.
  auto parsed = DateTime::fromIso8601(v->get_ref<const std::string&>());
  if (!parsed) failKind(key, "an ISO 8601 date-time", *v);
  return parsed;
}

Json anyValue(const Json& object, const char* key) {
  const Json* v = find(object, key);
  if (!v) return Json();
  // Moving a Json leaves null in its place, so a second read of the key looks like an absent one.
  if (consuming()) return std::move(const_cast<Json&>(*v));
  return *v;
}

std::optional<std::vector<Json>> optionalAnyList(const Json& object, const char* key) {
  const Json* v = find(object, key);
  if (!v) return std::nullopt;
  if (!v->is_array()) failKind(key, "a list", *v);
  // Takes the array's whole storage without copying elements; the tree keeps an empty list under
  // the key.
  if (consuming()) return std::move(const_cast<Json&>(*v).get_ref<Json::array_t&>());
  return std::vector<Json>(v->begin(), v->end());
}

Json optionalObjectValue(const Json& object, const char* key) {
  const Json* v = find(object, key);
  if (!v) return Json();
  if (!v->is_object()) failKind(key, "an object", *v);
  if (consuming()) return std::move(const_cast<Json&>(*v));
  return *v;
}

}  // namespace korvel::jsonread
