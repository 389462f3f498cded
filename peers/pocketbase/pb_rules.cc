/*
 * Merges the due rules of a request in the order they were added: the first status wins, one drop
 * is enough, and the longest delay counts.
 */
#include "peers/pocketbase/pb_rules.h"

#include <algorithm>

namespace korvel::peers {

RuleAction RequestRules::apply(const std::string& method, const std::string& collection) {
  RuleAction out;
  for (auto& e : _rules) {
    if (!e.rule.method.empty() && e.rule.method != method) continue;
    if (!e.rule.collection.empty() && e.rule.collection != collection) continue;
    ++e.seen;
    // The count has already moved on, so nth 2 skips the first match, acts on the second and stays
    // quiet afterwards.
    if (e.rule.nth != 0 && e.rule.nth != e.seen) continue;
    if (e.rule.status && !out.status) out.status = e.rule.status;
    out.drop = out.drop || e.rule.drop;
    out.delayMs = std::max(out.delayMs, e.rule.delayMs);
  }
  return out;
}

std::string RequestRules::collectionOf(const std::string& path) {
  static const std::string prefix = "/api/collections/";
  if (path.rfind(prefix, 0) != 0) return "";
  size_t end = path.find('/', prefix.size());
  return path.substr(prefix.size(), end == std::string::npos ? std::string::npos : end - prefix.size());
}

}  // namespace korvel::peers
