/*
 * Reads and writes the add-on connection's configuration: both readers insist on an object with an
 * "addons" list, and toJson puts the three keys out in a fixed order.
 */
#include "app/features/connection/types/stremio_config.h"

namespace korvel {
using namespace jsonread;

StremioConfig StremioConfig::fromJson(const Json& json) {
  asObject(json, "connection config");
  StremioConfig c;
  c.addons = requiredTextList(json, "addons");
  c.movieIframe = optionalTextList(json, "movieIframe");
  c.seriesIframe = optionalTextList(json, "seriesIframe");
  return c;
}

// Both iframe lists stay absent in the result, even when the document holds them.
StremioConfig StremioConfig::addonsFromJson(const Json& json) {
  asObject(json, "connection config");
  StremioConfig c;
  c.addons = requiredTextList(json, "addons");
  return c;
}

OrderedJson StremioConfig::toJson() const {
  OrderedJson j;
  j["addons"] = addons;
  j["movieIframe"] = jsonwrite::optional(movieIframe);
  j["seriesIframe"] = jsonwrite::optional(seriesIframe);
  return j;
}

}  // namespace korvel
