#pragma once
// PocketBase's filter language (the subset clients use): `a OP b` with = != > >= < <= ~ !~,
// && binding tighter than ||, parentheses, quoted texts, numbers, true/false/null and dotted
// field paths. Parsed once into a tree, then evaluated per record.
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::peers::pb {

class FilterError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class CompareOp { Eq, Ne, Gt, Ge, Lt, Le, Like, NotLike };

struct FilterOperand {
  bool isField = false;
  std::string path;       // field path when isField
  nlohmann::json value;   // literal otherwise
};

struct FilterNode {
  enum class Kind { And, Or, Compare } kind = Kind::Compare;
  std::unique_ptr<FilterNode> left, right;
  FilterOperand a, b;
  CompareOp op = CompareOp::Eq;
};

class Filter {
 public:
  // Resolves a field path to the value it has for the record being tested.
  using Resolver = std::function<nlohmann::json(const std::string& path)>;

  // Throws FilterError on malformed text. Blank text is a filter that matches everything.
  static Filter parse(std::string_view text);

  bool empty() const { return !_root; }
  bool matches(const Resolver& resolve) const;
  // Every field path the filter names, for checking them against the schema up front.
  std::vector<std::string> fieldPaths() const;

 private:
  std::shared_ptr<FilterNode> _root;
};

// One comparison with the stand-in's value rules: null equals the empty value, numbers compare
// as numbers (numeric texts included), everything else as text; ~ is a case-insensitive LIKE.
bool compareValues(const nlohmann::json& a, CompareOp op, const nlohmann::json& b);

// Total order used for sorting: null < bool/number < text < other JSON (by its text).
int orderValues(const nlohmann::json& a, const nlohmann::json& b);

}  // namespace korvel::peers::pb
