/*
 * Walks the nested hint objects one level at a time and copies out the string entries, returning
 * an empty map as soon as a level is absent or is not an object.
 */
#include "app/utils/proxy_headers.h"

namespace korvel {

std::map<std::string, std::string> requestHeadersOf(const nlohmann::json& behaviorHints) {
  std::map<std::string, std::string> out;
  if (!behaviorHints.is_object()) return out;
  auto proxy = behaviorHints.find("proxyHeaders");
  if (proxy == behaviorHints.end() || !proxy->is_object()) return out;
  auto request = proxy->find("request");
  if (request == proxy->end() || !request->is_object()) return out;
  for (auto it = request->begin(); it != request->end(); ++it)
    if (it->is_string()) out[it.key()] = it->get<std::string>();
  return out;
}

}  // namespace korvel
