#include "app/features/connection/types/video_stream.h"

#include <utility>

namespace korvel {
using namespace jsonread;

VideoStream VideoStream::fromJson(const Json& json) {
  asObject(json, "stream");
  VideoStream s;
  s.name = optionalText(json, "name");
  s.title = optionalText(json, "title");
  s.url = optionalText(json, "url");
  s.behaviorHints = optionalObjectValue(json, "behaviorHints");
  s.infoHash = optionalText(json, "infoHash");
  s.description = optionalText(json, "description");
  return s;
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
  return j;
}

StreamResponse StreamResponse::fromJson(const Json& json) {
  asObject(json, "stream response");
  return {requiredList(json, "streams", VideoStream::fromJson)};
}

StreamResponse StreamResponse::fromJson(Json&& json) {
  jsonread::ConsumingRead consume;
  return fromJson(std::as_const(json));
}

OrderedJson StreamResponse::toJson() const {
  OrderedJson j;
  j["streams"] = jsonwrite::records(streams);
  return j;
}

}  // namespace korvel
