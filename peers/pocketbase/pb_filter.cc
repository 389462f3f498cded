/*
 * Parses filter expressions and evaluates them against values a caller supplies. The text is cut
 * into tokens, a recursive-descent parser builds a tree of And, Or and Compare nodes, and
 * `matches` walks that tree, asking the resolver for each field it meets. Parsing knows nothing
 * about the fields, so one parsed filter can be tried on many records. Comparison and sorting work
 * on JSON values under separate rules: comparing converts between types, sorting ranks them.
 */
#include "peers/pocketbase/pb_filter.h"

#include <glib.h>

#include <cmath>
#include <cstdlib>
#include <optional>

namespace korvel::peers::pb {

using nlohmann::json;

namespace {

enum class Tok { End, LParen, RParen, And, Or, Op, Text, Number, Ident };

// `op` means something only for Op tokens. `at` is the byte offset in the filter, kept for the
// parser's error messages.
struct Token {
  Tok kind = Tok::End;
  std::string text;  // identifier name, unquoted text, number text
  CompareOp op = CompareOp::Eq;
  size_t at = 0;
};

bool identStart(char c) { return g_ascii_isalpha(c) || c == '_' || c == '@'; }
// ":" for modifiers such as "@request.body.user:isset".
bool identPart(char c) { return g_ascii_isalnum(c) || c == '_' || c == '.' || c == '@' || c == ':'; }

std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> out;
  size_t i = 0;
  // Reports where reading stopped, which may be past the start of the token.
  auto fail = [&](const std::string& why) { throw FilterError(why + " at offset " + std::to_string(i)); };
  while (i < s.size()) {
    char c = s[i];
    if (g_ascii_isspace(c)) {
      ++i;
      continue;
    }
    Token t;
    t.at = i;
    if (c == '(' || c == ')') {
      t.kind = c == '(' ? Tok::LParen : Tok::RParen;
      ++i;
    } else if (s.substr(i, 2) == "&&") {
      t.kind = Tok::And;
      i += 2;
    } else if (s.substr(i, 2) == "||") {
      t.kind = Tok::Or;
      i += 2;
    } else if (c == '=' || c == '!' || c == '<' || c == '>' || c == '~') {
      t.kind = Tok::Op;
      // The two-character operators are tried first, or ">=" would be read as ">" followed by a
      // stray "=". At the end of the text `substr` returns a single character, so this needs no
      // bounds check. A lone "!" matches nothing and fails.
      auto two = s.substr(i, 2);
      if (two == "!=") t.op = CompareOp::Ne, i += 2;
      else if (two == ">=") t.op = CompareOp::Ge, i += 2;
      else if (two == "<=") t.op = CompareOp::Le, i += 2;
      else if (two == "!~") t.op = CompareOp::NotLike, i += 2;
      else if (c == '=') t.op = CompareOp::Eq, ++i;
      else if (c == '>') t.op = CompareOp::Gt, ++i;
      else if (c == '<') t.op = CompareOp::Lt, ++i;
      else if (c == '~') t.op = CompareOp::Like, ++i;
      else fail("unknown operator");
      // "==" and the like are not operators of this language.
      if (i < s.size() && (s[i] == '=' || s[i] == '~')) fail("unknown operator");
    } else if (c == '\'' || c == '"') {
      char quote = c;
      ++i;
      std::string text;
      bool closed = false;
      while (i < s.size()) {
        char d = s[i];
        // Only the quote that opened the text can be escaped; other backslashes stay as they are.
        // So 'it\'s' gives it's, while '\n' stays a backslash and an n.
        if (d == '\\' && i + 1 < s.size() && s[i + 1] == quote) {
          text.push_back(quote);
          i += 2;
          continue;
        }
        if (d == quote) {
          closed = true;
          ++i;
          break;
        }
        text.push_back(d);
        ++i;
      }
      if (!closed) fail("unterminated text");
      t.kind = Tok::Text;
      t.text = std::move(text);
    } else if (g_ascii_isdigit(c) || (c == '-' && i + 1 < s.size() && g_ascii_isdigit(s[i + 1]))) {
      // A minus belongs to the number only when a digit follows, as the language has no
      // subtraction.
      size_t start = i++;
      while (i < s.size() && g_ascii_isdigit(s[i])) ++i;
      // A point needs a digit after it, so "1." is refused.
      if (i < s.size() && s[i] == '.') {
        ++i;
        if (i >= s.size() || !g_ascii_isdigit(s[i])) fail("malformed number");
        while (i < s.size() && g_ascii_isdigit(s[i])) ++i;
      }
      // Refuses "12abc", which would otherwise become a number and then a name.
      if (i < s.size() && identPart(s[i])) fail("malformed number");
      t.kind = Tok::Number;
      t.text = std::string(s.substr(start, i - start));
    } else if (identStart(c)) {
      size_t start = i;
      while (i < s.size() && identPart(s[i])) ++i;
      t.kind = Tok::Ident;
      t.text = std::string(s.substr(start, i - start));
      const auto& id = t.text;
      if (id.front() == '.' || id.back() == '.' || id.find("..") != std::string::npos) fail("malformed field path");
      // The one modifier the rules use; any other is refused rather than read as a field.
      if (auto colon = id.find(':'); colon != std::string::npos && id.substr(colon) != ":isset") fail("unknown modifier");
    } else {
      fail(std::string("unexpected character '") + c + "'");
    }
    out.push_back(std::move(t));
  }
  // The closing End token lets the parser look at the current token without checking bounds. It
  // also gives errors at the end of the text an offset.
  out.push_back(Token{Tok::End, "", CompareOp::Eq, s.size()});
  return out;
}

// One method per precedence level: Or calls And, And calls primary. So `a=1 || b=2 && c=3` is read
// as `a=1 || (b=2 && c=3)`. Each method leaves `_pos` on the first token it did not use.
class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : _t(std::move(tokens)) {}

  std::unique_ptr<FilterNode> parseAll() {
    auto node = parseOr();
    // Without this check, the rest of a text such as `a=1 b=2` would be silently ignored.
    if (peek().kind != Tok::End) fail("unexpected token");
    return node;
  }

 private:
  const Token& peek() const { return _t[_pos]; }
  // Called only once the current token is known not to be End, which keeps `_pos` inside the list.
  Token take() { return _t[_pos++]; }
  [[noreturn]] void fail(const std::string& why) const {
    throw FilterError(why + " at offset " + std::to_string(peek().at));
  }

  std::unique_ptr<FilterNode> parseOr() {
    auto left = parseAnd();
    while (peek().kind == Tok::Or) {
      take();
      auto node = std::make_unique<FilterNode>();
      node->kind = FilterNode::Kind::Or;
      // The tree so far becomes the left child, so a chain groups from the left: `a || b || c` is
      // `(a || b) || c`.
      node->left = std::move(left);
      node->right = parseAnd();
      left = std::move(node);
    }
    return left;
  }

  std::unique_ptr<FilterNode> parseAnd() {
    auto left = parsePrimary();
    while (peek().kind == Tok::And) {
      take();
      auto node = std::make_unique<FilterNode>();
      node->kind = FilterNode::Kind::And;
      node->left = std::move(left);
      node->right = parsePrimary();
      left = std::move(node);
    }
    return left;
  }

  std::unique_ptr<FilterNode> parsePrimary() {
    if (peek().kind == Tok::LParen) {
      take();
      // Parentheses leave no node of their own; the inner tree is returned as it is, and its shape
      // carries the grouping.
      auto inner = parseOr();
      if (peek().kind != Tok::RParen) fail("expected ')'");
      take();
      return inner;
    }
    auto node = std::make_unique<FilterNode>();
    node->a = parseOperand();
    // A field alone is not a condition: `active` fails and `active = true` is needed.
    if (peek().kind != Tok::Op) fail("expected an operator");
    node->op = take().op;
    node->b = parseOperand();
    return node;
  }

  FilterOperand parseOperand() {
    const Token& t = peek();
    FilterOperand o;
    switch (t.kind) {
      case Tok::Text:
        o.value = t.text;
        break;
      case Tok::Number: {
        // Whole numbers stay integers and only those with a point become doubles. `g_ascii_strtod`
        // reads the point the same way in every locale.
        if (t.text.find('.') == std::string::npos) o.value = std::strtoll(t.text.c_str(), nullptr, 10);
        else o.value = g_ascii_strtod(t.text.c_str(), nullptr);
        break;
      }
      case Tok::Ident:
        // These words are case-sensitive and only count unquoted: 'true' in quotes is text, and
        // `True` is a field path.
        if (t.text == "true") o.value = true;
        else if (t.text == "false") o.value = false;
        else if (t.text == "null") o.value = nullptr;
        else {
          o.isField = true;
          o.path = t.text;
        }
        break;
      default:
        fail("expected a field or a value");
    }
    take();
    return o;
  }

  std::vector<Token> _t;
  size_t _pos = 0;
};

// And and Or stop as soon as the left side decides, so the resolver may not be asked for fields on
// the right.
bool evalNode(const FilterNode& n, const Filter::Resolver& resolve) {
  switch (n.kind) {
    case FilterNode::Kind::And:
      return evalNode(*n.left, resolve) && evalNode(*n.right, resolve);
    case FilterNode::Kind::Or:
      return evalNode(*n.left, resolve) || evalNode(*n.right, resolve);
    case FilterNode::Kind::Compare:
      break;
  }
  json a = n.a.isField ? resolve(n.a.path) : n.a.value;
  json b = n.b.isField ? resolve(n.b.path) : n.b.value;
  return compareValues(a, n.op, b);
}

// Gives the paths from left to right and keeps repeats. Unlike evaluation, it visits both sides of
// each And and Or.
void collectPaths(const FilterNode& n, std::vector<std::string>& out) {
  if (n.left) collectPaths(*n.left, out);
  if (n.right) collectPaths(*n.right, out);
  if (n.kind == FilterNode::Kind::Compare) {
    if (n.a.isField) out.push_back(n.a.path);
    if (n.b.isField) out.push_back(n.b.path);
  }
}

// Zero and false are values, not empty ones.
bool isEmptyValue(const json& v) {
  return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty()) ||
         (v.is_array() && v.empty());
}

// Text counts only when all of it is a finite number: "12" gives 12, while "12abc", "inf" and ""
// give nothing. Null, arrays and objects give nothing either.
std::optional<double> asNumber(const json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    double d = g_ascii_strtod(s.c_str(), &end);
    if (end && *end == '\0' && std::isfinite(d)) return d;
  }
  return std::nullopt;
}

std::string asText(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  return v.dump();
}

// SQL LIKE with % and _ as wildcards, ASCII case-insensitive.
bool likeMatch(std::string_view text, std::string_view pattern) {
  size_t t = 0, p = 0, starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '%') {
      starP = p++;
      starT = t;
    } else if (p < pattern.size() &&
               (pattern[p] == '_' || g_ascii_tolower(pattern[p]) == g_ascii_tolower(text[t]))) {
      ++p;
      ++t;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '%') ++p;
  return p == pattern.size();
}

}  // namespace

Filter Filter::parse(std::string_view text) {
  Filter f;
  auto tokens = tokenize(text);
  // A blank filter has no root and therefore matches everything, which is how an empty rule lets
  // everybody in.
  if (tokens.size() == 1) return f;  // only End: blank
  f._root = Parser(std::move(tokens)).parseAll();
  return f;
}

bool Filter::matches(const Resolver& resolve) const { return !_root || evalNode(*_root, resolve); }

std::vector<std::string> Filter::fieldPaths() const {
  std::vector<std::string> out;
  if (_root) collectPaths(*_root, out);
  return out;
}

// The order of the steps matters: pattern operators first, then null, then numbers, then plain
// text.
bool compareValues(const json& a, CompareOp op, const json& b) {
  if (op == CompareOp::Like || op == CompareOp::NotLike) {
    std::string pattern = asText(b);
    // Without a `%` the pattern means "contains": `~ 'star'` searches for %star%. With one it is
    // taken as written, so 'star%' matches only at the start.
    if (pattern.find('%') == std::string::npos) pattern = "%" + pattern + "%";
    bool hit = likeMatch(asText(a), pattern);
    return op == CompareOp::Like ? hit : !hit;
  }
  // Null equals null, empty text and an empty array, but not 0 or false. Ordering operators with
  // null on either side are false, even `>=` between two nulls.
  if (a.is_null() || b.is_null()) {
    bool equal = isEmptyValue(a) && isEmptyValue(b);
    if (op == CompareOp::Eq) return equal;
    if (op == CompareOp::Ne) return !equal;
    return false;
  }
  int c;
  auto na = asNumber(a), nb = asNumber(b);
  // Compares as numbers only if at least one side really is a number or a boolean. So "10" > 9
  // holds, while "10" against "9" is compared as text and comes out smaller.
  bool numeric = na && nb && (a.is_number() || a.is_boolean() || b.is_number() || b.is_boolean());
  if (numeric) c = *na < *nb ? -1 : (*na > *nb ? 1 : 0);
  else c = asText(a).compare(asText(b));
  switch (op) {
    case CompareOp::Eq: return c == 0;
    case CompareOp::Ne: return c != 0;
    case CompareOp::Gt: return c > 0;
    case CompareOp::Ge: return c >= 0;
    case CompareOp::Lt: return c < 0;
    case CompareOp::Le: return c <= 0;
    default: return false;
  }
}

// Sorts null first, then booleans and numbers, then text, then the rest. Types are not converted
// into each other as in `compareValues`: the text "5" comes after the number 10. Fixed ranks keep
// the order consistent in a list of mixed types.
int orderValues(const json& a, const json& b) {
  auto rank = [](const json& v) {
    if (v.is_null()) return 0;
    if (v.is_boolean() || v.is_number()) return 1;
    if (v.is_string()) return 2;
    return 3;
  };
  int ra = rank(a), rb = rank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (ra == 0) return 0;
  if (ra == 1) {
    // Safe to dereference, since values of rank 1 are booleans or numbers and `asNumber` returns a
    // value for both.
    double x = *asNumber(a), y = *asNumber(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  int c = asText(a).compare(asText(b));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace korvel::peers::pb
