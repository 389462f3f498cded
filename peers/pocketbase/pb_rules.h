#pragma once
// Fault and delay rules of the PocketBase stand-in, chosen by method, collection and the n-th
// matching request: "refuse the second create in library", "hold the third PATCH for 2 s".
#include <optional>
#include <string>
#include <vector>

namespace korvel::peers {

struct RequestRule {
  std::string method;      // "GET", "POST", ...; empty: any
  std::string collection;  // the collection in /api/collections/{c}/...; empty: any
  int nth = 0;             // 1-based among the requests this rule matches; 0: every one
  int status = 0;          // answer with this failure status instead; 0: the real answer
  bool drop = false;       // break the connection off instead
  unsigned delayMs = 0;    // hold the answer this long first
};

struct RuleAction {
  int status = 0;
  bool drop = false;
  unsigned delayMs = 0;
};

class RequestRules {
 public:
  void add(RequestRule rule) { _rules.push_back({std::move(rule), 0}); }
  void clear() { _rules.clear(); }
  // Counts the request against every rule it matches and merges what those rules ask for.
  RuleAction apply(const std::string& method, const std::string& collection);

  // The collection a request path names, or "".
  static std::string collectionOf(const std::string& path);

 private:
  struct Entry {
    RequestRule rule;
    int seen;
  };
  std::vector<Entry> _rules;
};

}  // namespace korvel::peers
