/*
 * Reads an add-on's stream answer from JSON into plain values and writes it back.
 * StreamResponse::fromJson insists on the "streams" list and passes each object in it to
 * VideoStream::fromJson, which reads through the lenient helpers below, so one bad field costs
 * that field and not the whole answer. The hints and subtitles stay raw JSON; fileName and
 * requestHeaders look into the hints only when asked and check their shape then.
 */
#include "app/features/connection/types/video_stream.h"

#include <glib.h>

#include <utility>

namespace korvel {
using namespace jsonread;

namespace {

std::optional<std::string> textOrNone(const Json& json, const char* key) {
  const Json* v = find(json, key);
  if (!v || !v->is_string()) return std::nullopt;
  return takeText(*v);
}

std::optional<int64_t> wholeOrNone(const Json& json, const char* key) {
  const Json* v = find(json, key);
  if (!v || !v->is_number()) return std::nullopt;
  // The kind is already checked, so a number that optionalWhole still refuses is treated like a
  // missing one instead of failing the stream.
  try {
    return optionalWhole(json, key);
  } catch (const FormatError&) {
    return std::nullopt;  // beyond 64 bits
  }
}

// Skips elements that are not strings: ["a", 5, "b"] gives two texts. [5] gives an empty list,
// which is not the same as nullopt for a missing or wrong-kind field.
std::optional<std::vector<std::string>> textsOrNone(const Json& json, const char* key) {
  const Json* v = find(json, key);
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const Json& e : *v)
    if (e.is_string()) out.push_back(takeText(e));
  return out;
}

// A header name is an RFC 9110 token; a value has no line breaks or NUL, so an add-on cannot
// smuggle a second header or request through it.
bool isToken(const std::string& name) {
  if (name.empty()) return false;
  // Bytes above 127 are neither ASCII alphanumerics nor in the set, so "X-Token" passes while a
  // name with a space or an accented letter fails.
  for (unsigned char c : name)
    if (!g_ascii_isalnum(c) && std::string_view("!#$%&'*+-.^_`|~").find(char(c)) == std::string_view::npos)
      return false;
  return true;
}

bool isSafeValue(const std::string& value) {
  // The length 3 is needed: built from the literal alone, the view would end before the NUL and
  // never search for it.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

}  // namespace

VideoStream VideoStream::fromJson(const Json& json) {
  asObject(json, "stream");
  VideoStream s;
  s.name = textOrNone(json, "name");
  s.title = textOrNone(json, "title");
  s.url = textOrNone(json, "url");
  s.externalUrl = textOrNone(json, "externalUrl");
  // Hints of another kind leave the member null, which the accessors below read as no hints.
  if (const Json* hints = find(json, "behaviorHints"); hints && hints->is_object())
    s.behaviorHints = optionalObjectValue(json, "behaviorHints");
  s.infoHash = textOrNone(json, "infoHash");
  s.description = textOrNone(json, "description");
  s.fileIdx = wholeOrNone(json, "fileIdx");
  s.sources = textsOrNone(json, "sources");
  if (const Json* subs = find(json, "subtitles"); subs && subs->is_array()) s.subtitles = *subs;
  return s;
}

std::optional<std::string> VideoStream::fileName() const {
  if (!behaviorHints.is_object()) return std::nullopt;
  return textOrNone(behaviorHints, "filename");
}

std::vector<std::pair<std::string, std::string>> VideoStream::requestHeaders() const {
  std::vector<std::pair<std::string, std::string>> out;
  if (!behaviorHints.is_object()) return out;
  const Json* proxy = find(behaviorHints, "proxyHeaders");
  if (!proxy || !proxy->is_object()) return out;
  const Json* request = find(*proxy, "request");
  if (!request || !request->is_object()) return out;
  // Each header is judged alone: {"Referer": "x", "Bad Name": "y", "N": 5} gives just Referer.
  for (auto it = request->begin(); it != request->end(); ++it)
    if (it.value().is_string() && isToken(it.key()) && isSafeValue(it.value().get_ref<const std::string&>()))
      out.emplace_back(it.key(), it.value().get<std::string>());
  return out;
}

OrderedJson VideoStream::toJson() const {
  using jsonwrite::optional;
  OrderedJson j;
  j["name"] = optional(name);
  j["title"] = optional(title);
  j["description"] = optional(description);
  j["url"] = optional(url);
  j["infoHash"] = optional(infoHash);
  j["behaviorHints"] = jsonwrite::any(behaviorHints);
  j["fileIdx"] = optional(fileIdx);
  j["sources"] = optional(sources);
  // These last two keys are left out when there is nothing to write; the ones above are set in
  // every case.
  if (!subtitles.is_null()) j["subtitles"] = jsonwrite::any(subtitles);
  if (externalUrl) j["externalUrl"] = *externalUrl;
  return j;
}

StreamResponse StreamResponse::fromJson(const Json& json) {
  asObject(json, "stream response");
  const Json* list = find(json, "streams");
  if (!list) failMissing("streams");
  if (!list->is_array()) failKind("streams", "a list", *list);
  StreamResponse r;
  r.streams.reserve(list->size());
  // Counts the left-out elements too, so the line names the position in the received list: for
  // [{}, 5, {}] it says "streams"[1], though two streams are kept.
  size_t i = 0;
  for (const Json& element : *list) {
    if (element.is_object())
      r.streams.push_back(VideoStream::fromJson(element));
    else
      r.leftOut.push_back("Left out an unreadable element: \"streams\"[" + std::to_string(i) +
                          "]: expected an object, got " + describe(element));
    ++i;
  }
  return r;
}

StreamResponse StreamResponse::fromJson(Json&& json) {
  jsonread::ConsumingRead consume;
  // A named rvalue reference is an lvalue, so this reaches the const overload and not itself.
  // `consume` must stay alive until that read has returned.
  return fromJson(std::as_const(json));
}

OrderedJson StreamResponse::toJson() const {
  OrderedJson j;
  j["streams"] = jsonwrite::records(streams);
  return j;
}

}  // namespace korvel
