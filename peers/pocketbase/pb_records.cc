/*
 * Keeps PocketBase-style records in memory as JSON, one list per collection, and answers list,
 * view, create, update and delete requests under each collection's access rules. Reads go through
 * allowed, which evaluates a rule with resolve supplying the field values, and then through
 * publicView and expandInto to shape the answer. Client writes gather field errors in applyFields
 * on a separate record, which reaches the store only if no error was found. The seeding methods
 * skip the access rules. When a data folder is set, a change ends in persist, which rewrites
 * records.json as a whole, while uploads lie under storage in the same folder.
 */
#include "peers/pocketbase/pb_records.h"

#include <glib.h>
#include <gio/gio.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <set>

#include "peers/pocketbase/pb_crypto.h"
#include "peers/pocketbase/pb_filter.h"

namespace korvel::peers::pb {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {


// One entry of an error answer; callers put it under the name of the field it concerns.
json fieldError(const char* code, const char* message) { return json{{"code", code}, {"message", message}}; }

std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && g_ascii_isspace(s[a])) ++a;
  while (b > a && g_ascii_isspace(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// Pieces are trimmed and blank ones dropped, so "a, ,b," gives a and b, and callers may read
// part[0] of a piece without a length check. A text without the separator comes back as its one
// piece, and a blank text gives an empty list.
std::vector<std::string> splitList(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t at = s.find(sep, start);
    if (at == std::string::npos) at = s.size();
    std::string part = trim(s.substr(start, at - start));
    if (!part.empty()) out.push_back(part);
    start = at + 1;
  }
  return out;
}

std::string lower(std::string s) {
  for (auto& c : s) c = g_ascii_tolower(c);
  return s;
}

// Integral numbers stay integers on the wire, as PocketBase writes them.
json numberValue(double d) {
  // Below 2^53 a whole double converts to an integer exactly; from there on, and for fractions,
  // the value stays a double. So 5.0 is written as 5 and 5.5 as 5.5.
  if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9007199254740992.0) return json(int64_t(d));
  return json(d);
}

// Accepts a text only if the whole of it, apart from surrounding blanks, is one finite number: for
// "12abc" the parse stops at the a, so the result is nullopt. g_ascii_strtod reads a dot as the
// decimal point whatever the locale.
std::optional<double> parseNumber(const std::string& s) {
  std::string t = trim(s);
  if (t.empty()) return std::nullopt;
  char* end = nullptr;
  double d = g_ascii_strtod(t.c_str(), &end);
  if (!end || *end != '\0' || !std::isfinite(d)) return std::nullopt;
  return d;
}

// A JSON field given text: "true"/"false"/"null", arrays, objects, quoted texts and numbers are
// read as JSON; any other text is kept as a JSON string. Multipart and JSON bodies alike.
json normalizeJsonText(const std::string& s) {
  if (s == "true") return true;
  if (s == "false") return false;
  if (s == "null") return nullptr;
  // Parsing runs without exceptions. A text that merely looks like JSON, such as "[draft", is
  // discarded by the parser and ends up below as a plain string.
  if (!s.empty() && (s.front() == '[' || s.front() == '{' || s.front() == '"')) {
    json j = json::parse(s, nullptr, false);
    if (!j.is_discarded()) return j;
  }
  // The trim comparison keeps padded numbers as text: "5" becomes the number 5, while " 5" stays
  // the string it was.
  if (auto d = parseNumber(s); d && trim(s) == s) return numberValue(*d);
  return s;
}

// The value a field has when nothing was given. create and insert fill a new record with it, and
// publicView and resolve use it when a stored record lacks the field.
json defaultValue(const FieldDef& f) {
  switch (f.type) {
    case FieldType::Number: return 0;
    case FieldType::Bool: return false;
    case FieldType::Json: return nullptr;
    default: return "";
  }
}

// The number 0 counts as blank but false does not, and neither does an empty object. The required
// check in applyFields therefore leaves number and bool fields out by type.
bool isBlank(const json& v) {
  return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty()) ||
         (v.is_array() && v.empty()) || (v.is_number() && v.get<double>() == 0);
}

std::string textOf(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_number()) return numberValue(v.get<double>()).dump();
  return v.dump();
}

bool validEmail(const std::string& s) {
  static const std::regex pattern(R"(^[^@\s]+@[^@\s]+\.[^@\s.]+$)");
  return std::regex_match(s, pattern);
}

// Compiles each pattern once and keeps it for the life of the process. Entries of a std::map stay
// in place when others are added, so the returned reference remains valid. A malformed pattern
// throws std::regex_error before anything is cached.
const std::regex& compiled(const std::string& pattern) {
  static std::map<std::string, std::regex> cache;
  auto it = cache.find(pattern);
  if (it == cache.end()) it = cache.emplace(pattern, std::regex(pattern)).first;
  return it->second;
}

// The length limits count bytes. The regex is searched for, not matched against the whole text, so
// a pattern needs its own ^ and $ to bind the whole id.
bool idMatches(const CollectionDef& c, const std::string& id) {
  return id.size() >= c.idMin && id.size() <= c.idMax && std::regex_search(id, compiled(c.idPattern));
}

// Counts code points when the text is valid UTF-8, so "é" is one character although it takes two
// bytes. Other bytes are counted singly.
glong characters(const std::string& s) {
  return g_utf8_validate(s.c_str(), gssize(s.size()), nullptr) ? g_utf8_strlen(s.c_str(), gssize(s.size())) : glong(s.size());
}

// Formats a limit for a message: 3.0 reads as "3", where dumping the double itself would give
// "3.0".
std::string count(double n) { return numberValue(n).dump(); }

// A value for an autogenerate pattern of literals and "[class]{n}" runs ("users[0-9]{6}").
std::string generated(const std::string& pattern) {
  std::string out;
  size_t i = 0;
  while (i < pattern.size()) {
    if (pattern[i] != '[') {
      out.push_back(pattern[i++]);
      continue;
    }
    size_t close = pattern.find(']', i);
    std::string set;
    for (size_t k = i + 1; k < close; ++k) {
      // Needing a character between the dash and the closing bracket makes a trailing dash a
      // literal: "[a-]" offers a and -, while "[0-9]" offers the ten digits.
      if (k + 2 < close && pattern[k + 1] == '-') {
        for (char ch = pattern[k]; ch <= pattern[k + 2]; ++ch) set.push_back(ch);
        k += 2;
      } else {
        set.push_back(pattern[k]);
      }
    }
    i = close + 1;
    // A class with no count after it yields one character.
    int n = 1;
    if (i < pattern.size() && pattern[i] == '{') {
      size_t end = pattern.find('}', i);
      n = std::atoi(pattern.substr(i + 1, end - i - 1).c_str());
      i = end + 1;
    }
    // The upper bound of g_random_int_range is exclusive, so the index stays inside the set. Each
    // position is drawn independently, and the result may already be in use; autogenerate checks
    // for that.
    for (int k = 0; k < n; ++k) out.push_back(set[g_random_int_range(0, gint32(set.size()))]);
  }
  return out;
}

// PocketBase's wire form of a date: "YYYY-MM-DD HH:MM:SS.sssZ" in UTC.
std::optional<std::string> normalDate(const std::string& s) {
  // The zone is used when the text names none. A text with an offset is shifted:
  // "2024-01-02T03:04:05+02:00" becomes "2024-01-02 01:04:05.000Z".
  GTimeZone* utc = g_time_zone_new_utc();
  GDateTime* dt = g_date_time_new_from_iso8601(s.c_str(), utc);
  if (!dt && s.find(' ') != std::string::npos) {
    std::string t = s;
    t[t.find(' ')] = 'T';
    dt = g_date_time_new_from_iso8601(t.c_str(), utc);
  }
  g_time_zone_unref(utc);
  if (!dt) return std::nullopt;
  GDateTime* inUtc = g_date_time_to_utc(dt);
  gchar* base = g_date_time_format(inUtc, "%Y-%m-%d %H:%M:%S");
  char ms[8];
  // Integer division cuts microseconds down to milliseconds without rounding, so 123999 gives
  // ".123Z".
  g_snprintf(ms, sizeof ms, ".%03dZ", g_date_time_get_microsecond(inUtc) / 1000);
  std::string out = std::string(base) + ms;
  g_free(base);
  g_date_time_unref(inUtc);
  g_date_time_unref(dt);
  return out;
}

// PocketBase-style stored name: the original name in snake form, a random suffix, the extension.
std::string storedFileName(const std::string& original) {
  // For example, "My Photo (1).JPG" becomes "my_photo_1_", then the random part, then ".jpg". Runs
  // of other characters shrink to one underscore, and those at either end vanish.
  std::string base = original;
  // Both kinds of slash end a directory part, so a client sending a full path leaves just the last
  // component.
  if (auto slash = base.find_last_of("/\\"); slash != std::string::npos) base = base.substr(slash + 1);
  std::string ext;
  // A dot in first position does not start an extension, so ".env" is treated as a base name and
  // gives "env" plus the suffix.
  if (auto dot = base.find_last_of('.'); dot != std::string::npos && dot > 0) {
    for (char c : base.substr(dot + 1))
      if (g_ascii_isalnum(c)) ext.push_back(g_ascii_tolower(c));
    base = base.substr(0, dot);
  }
  std::string name;
  for (char c : base) {
    if (g_ascii_isalnum(c)) name.push_back(g_ascii_tolower(c));
    else if (!name.empty() && name.back() != '_') name.push_back('_');
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  if (name.size() > 100) name.resize(100);
  // Reached when the base has no ASCII letter or digit, for instance a name written wholly in
  // another script.
  if (name.empty()) name = "file";
  if (ext.size() > 20) ext.resize(20);
  return name + "_" + randomId(10) + (ext.empty() ? "" : "." + ext);
}

}  // namespace

// Same fixed-width form as normalDate returns, so comparing two such dates as text also orders
// them in time.
std::string nowText() {
  GDateTime* now = g_date_time_new_now_utc();
  gchar* base = g_date_time_format(now, "%Y-%m-%d %H:%M:%S");
  char ms[8];
  g_snprintf(ms, sizeof ms, ".%03dZ", g_date_time_get_microsecond(now) / 1000);
  std::string out = std::string(base) + ms;
  g_free(base);
  g_date_time_unref(now);
  return out;
}

// An entry is made for each collection, even an empty one, because the scans use _records.at,
// which throws on an unknown name. An empty data folder means the store lives in memory only.
RecordStore::RecordStore(std::string dataDir, std::shared_ptr<const Schema> schema)
    : _dataDir(std::move(dataDir)), _schema(std::move(schema)) {
  for (const auto& c : collections()) _records[c.name];
  if (!_dataDir.empty()) load();
}

// ---- lookup and access ----------------------------------------------------------------------

const json* RecordStore::find(const CollectionDef& c, const std::string& id) const {
  // Looks the id up in an index that is built on demand. The result points into the store's own
  // list, so don't hold it across an insert into or an erase from the same collection. An empty id
  // finds nothing.
  auto it = _records.find(c.name);
  if (it == _records.end() || id.empty()) return nullptr;
  const auto& list = it->second;
  auto idOf = [](const json& r) -> const std::string* {
    auto f = r.find("id");
    return f != r.end() && f->is_string() ? &f->get_ref<const std::string&>() : nullptr;
  };
  auto& index = _idIndex[c.name];
  // The index covers the first seen records of the list. Appended records are simply added on the
  // next lookup; a list shorter than seen means positions have moved, so indexing starts over.
  // eraseWithCascade also drops the index itself, since an erase followed by an append would leave
  // the length unchanged.
  if (index.seen > list.size()) index = IdIndex{};
  for (; index.seen < list.size(); ++index.seen)
    if (const std::string* rid = idOf(list[index.seen])) index.positions.emplace(*rid, index.seen);
  auto hit = index.positions.find(id);
  if (hit == index.positions.end() || hit->second >= list.size()) return nullptr;
  // The position is confirmed against the record found there, so an outdated index entry gives
  // null and not a different record.
  const std::string* rid = idOf(list[hit->second]);
  return rid && *rid == id ? &list[hit->second] : nullptr;
}

// Callers may change the record but must leave its id alone: the index would go on mapping the old
// id to this position and would not learn the new one.
json* RecordStore::findMutable(const CollectionDef& c, const std::string& id) {
  return const_cast<json*>(find(c, id));
}

// The superuser's view: email addresses appear whatever emailVisibility says, while fields marked
// hidden are still left out.
std::vector<json> RecordStore::all(const CollectionDef& c) const {
  std::vector<json> out;
  for (const auto& r : _records.at(c.name)) out.push_back(publicView(c, r, std::nullopt, true));
  return out;
}

bool RecordStore::allowed(const std::optional<std::string>& rule, const CollectionDef& c, const json& rec,
                          const AuthId& auth, const json* body) const {
  // No rule means superusers only, so requests reaching this point are refused; a blank rule lets
  // everyone through. The two must not be merged.
  if (!rule) return false;
  if (trim(*rule).empty()) return true;
  // Filters are cached by rule text, so a rule shared by several collections is parsed once. If
  // parsing throws FilterError, the slot stays null and the next call tries again.
  auto& parsed = _rules[*rule];
  if (!parsed) parsed = std::make_shared<const Filter>(Filter::parse(*rule));
  return parsed->matches([&](const std::string& path) { return resolve(c, rec, path, auth, body); });
}

json RecordStore::publicView(const CollectionDef& c, const json& stored, const AuthId& auth, bool superuser) const {
  // Built from the schema's field list and not copied from the stored record, so a stored key the
  // schema does not name stays inside the store.
  json out = json::object();
  out["id"] = stored.value("id", "");
  out["collectionId"] = c.id;
  out["collectionName"] = c.name;
  for (const auto& f : c.fields) {
    if (f.hidden) continue;
    // An email address is shown to superusers, to the record's own user, and to others if the
    // record sets emailVisibility. Otherwise the key is missing from the answer altogether.
    if (f.type == FieldType::Email && !superuser && !stored.value("emailVisibility", false) &&
        !(auth && *auth == stored.value("id", "")))
      continue;
    out[f.name] = stored.contains(f.name) ? stored[f.name] : defaultValue(f);
  }
  return out;
}

// ---- paths, filter, sort, expand -------------------------------------------------------------

bool RecordStore::validPath(const CollectionDef& c, const std::string& path) const {
  // Checks a path against the schema alone, without a record. list calls it first, so a bad path
  // is an error even when the collection is empty.
  if (path == "@now") return true;
  const CollectionDef* cur = &c;
  std::string rest = path;
  static const std::string authPrefix = "@request.auth.";
  if (path.rfind(authPrefix, 0) == 0) {
    cur = findCollection("users");
    rest = path.substr(authPrefix.size());
  } else if (path.find('@') != std::string::npos) {
    // Other @ paths, @request.body among them, are for rules and not for a client's filter.
    return false;
  }
  auto segments = splitList(rest, '.');
  if (segments.empty()) return false;
  for (size_t i = 0; i < segments.size(); ++i) {
    const auto& seg = segments[i];
    bool last = i + 1 == segments.size();
    if (seg == "id") {
      // An id is plain text with nothing below it, so "author.id" is fine and "id.name" is not.
      if (!last) return false;
      continue;
    }
    const FieldDef* f = cur->field(seg);
    // Hidden fields are treated like unknown ones; otherwise a filter or sort could reveal their
    // values by comparison.
    if (!f || f->hidden) return false;
    if (last) return true;
    // Each step before the last has to be a relation, which moves the lookup to its target. For
    // "author.name", author is looked up in the starting collection and name in the one it refers
    // to.
    if (f->type != FieldType::Relation) return false;
    cur = findCollection(f->relationTo);
    if (!cur) return false;
  }
  return true;
}

// Supplies the value behind a path for one record. Whatever can't be followed, such as an empty
// relation or an unknown field, gives null and does not throw, so a rule simply compares against
// null.
json RecordStore::resolve(const CollectionDef& c, const json& rec, const std::string& path, const AuthId& auth,
                          const json* body) const {
  if (path == "@now") return nowText();
  static const std::string bodyPrefix = "@request.body.";
  if (path.rfind(bodyPrefix, 0) == 0) {
    std::string key = path.substr(bodyPrefix.size());
    bool isset = false;
    // "@request.body.title:isset" tells whether the body has the key title at all, even with a
    // null value. Another modifier gives null.
    if (auto colon = key.find(':'); colon != std::string::npos) {
      if (key.substr(colon) != ":isset") return nullptr;
      key.resize(colon);
      isset = true;
    }
    bool present = body && body->is_object() && body->contains(key);
    if (isset) return present;
    return present ? (*body)[key] : json(nullptr);
  }
  const CollectionDef* cur = &c;
  const json* node = &rec;
  std::string rest = path;
  static const std::string authPrefix = "@request.auth.";
  if (path.rfind(authPrefix, 0) == 0) {
    rest = path.substr(authPrefix.size());
    // A guest's id is the empty text, so a rule such as @request.auth.id != "" fails for guests.
    // An auth id with no record in users is treated the same way below.
    if (!auth) return rest == "id" ? json("") : json(nullptr);
    cur = findCollection("users");
    node = find(*cur, *auth);
    if (!node) return rest == "id" ? json("") : json(nullptr);
  }
  auto segments = splitList(rest, '.');
  // Walks the path one relation at a time. For "author.name" the first round reads the author id
  // from the record and fetches that record, and the second returns its name.
  for (size_t i = 0; i < segments.size(); ++i) {
    const auto& seg = segments[i];
    json value = node->contains(seg) ? (*node)[seg] : json(nullptr);
    if (i + 1 == segments.size()) {
      // A missing or null value at the end of the path takes the field's default, so an unset
      // number compares as 0.
      if (value.is_null())
        if (const FieldDef* f = cur->field(seg)) value = defaultValue(*f);
      return value;
    }
    const FieldDef* f = cur->field(seg);
    // A field that leads to no collection ends the walk with null, as does a relation without a
    // text id.
    const CollectionDef* target = f ? findCollection(f->relationTo) : nullptr;
    if (!target || !value.is_string()) return nullptr;
    const json* related = find(*target, value.get<std::string>());
    // What the requester may not view does not exist for them, in filters as in expand.
    if (!related || !allowed(target->viewRule, *target, *related, auth)) return nullptr;
    cur = target;
    node = related;
  }
  return nullptr;
}

void RecordStore::expandInto(json& out, const CollectionDef& c, const json& stored, const std::string& expand,
                             const AuthId& auth) const {
  // Paths with the same head are gathered so each relation is fetched once: "a.b,a.c,d" gives a
  // with b and c, and d with nothing. Handling them separately would let the later view of a
  // replace the earlier one.
  std::map<std::string, std::vector<std::string>> groups;  // first segment -> the rest of each path
  for (const auto& path : splitList(expand, ',')) {
    auto dot = path.find('.');
    std::string head = trim(path.substr(0, dot));
    auto& rest = groups[head];
    if (dot != std::string::npos) rest.push_back(path.substr(dot + 1));
  }
  json expanded = json::object();
  for (const auto& [head, rests] : groups) {
    const FieldDef* f = c.field(head);
    if (!f || f->type != FieldType::Relation) continue;  // unknown expands are ignored, as PocketBase does
    const CollectionDef* target = findCollection(f->relationTo);
    const json* related = target ? find(*target, stored.value(head, "")) : nullptr;
    // A relation the requester may not view is left out silently; the answer does not tell it
    // apart from a dangling one.
    if (!related || !allowed(target->viewRule, *target, *related, auth)) continue;
    json view = publicView(*target, *related, auth, false);
    std::string nested;
    for (const auto& r : rests) nested += (nested.empty() ? "" : ",") + r;
    // Each level passes on paths one segment shorter, so the recursion ends even when relations
    // form a cycle.
    if (!nested.empty()) expandInto(view, *target, *related, nested, auth);
    expanded[head] = std::move(view);
  }
  // Without a single expanded relation the answer carries no expand key.
  if (!expanded.empty()) out["expand"] = std::move(expanded);
}

json RecordStore::withExpand(const CollectionDef& c, const json& stored, const std::string& expand,
                             const AuthId& auth) const {
  json view = publicView(c, stored, auth, false);
  if (!expand.empty()) expandInto(view, c, stored, expand, auth);
  return view;
}

ordered_json RecordStore::list(const CollectionDef& c, const ListQuery& q, const AuthId& auth) const {
  // Without a list rule the request is refused outright. With one, records it does not admit are
  // just missing from the result and from the totals.
  if (!c.listRule) throw ApiError(403, "Only superusers can perform this action.");
  static const char* badRequest = "Something went wrong while processing your request.";
  if (q.filter.size() > kFilterMaxLength)
    throw ApiError(400, badRequest);
  Filter filter;
  try {
    filter = Filter::parse(q.filter);
  } catch (const FilterError& e) {
    throw ApiError(400, badRequest);  // as the server answers it: the reason stays in its log
  }
  for (const auto& path : filter.fieldPaths())
    if (!validPath(c, path))
      throw ApiError(400, badRequest);

  struct SortKey {
    std::string path;
    bool desc = false;
    bool random = false;
  };
  std::vector<SortKey> keys;
  // Taken by value because the sign is cut off below. "-created,title" sorts by created
  // descending, then by title ascending. A lone "-" leaves an empty path, which validPath rejects.
  for (auto part : splitList(q.sort, ',')) {
    SortKey k;
    if (part[0] == '-' || part[0] == '+') {
      k.desc = part[0] == '-';
      part = trim(part.substr(1));
    }
    if (part == "@random") k.random = true;
    else if (!validPath(c, part) || part.rfind("@", 0) == 0)
      throw ApiError(400, badRequest);
    k.path = part;
    keys.push_back(k);
  }

  // Pointers into the stored list, which nothing in this method changes; sorting moves pointers
  // and not whole records.
  std::vector<const json*> hits;
  for (const auto& r : _records.at(c.name)) {
    // The rule comes before the client's filter, so the filter is evaluated only on records the
    // requester may list.
    if (!allowed(c.listRule, c, r, auth)) continue;
    if (filter.matches([&](const std::string& path) { return resolve(c, r, path, auth); })) hits.push_back(&r);
  }
  if (!keys.empty()) {
    // Each record draws one random number before the sort starts. Drawing inside the comparison
    // would give contradicting answers for the same pair, which std::stable_sort does not allow.
    std::map<const json*, guint32> shuffle;
    for (auto* h : hits) shuffle[h] = g_random_int();
    std::stable_sort(hits.begin(), hits.end(), [&](const json* a, const json* b) {
      for (const auto& k : keys) {
        int cmp = k.random ? (shuffle[a] < shuffle[b] ? -1 : (shuffle[a] > shuffle[b] ? 1 : 0))
                           : orderValues(resolve(c, *a, k.path, auth), resolve(c, *b, k.path, auth));
        // The first key that differs decides. If none does, the stable sort keeps the order in
        // which the records are stored.
        if (cmp != 0) return k.desc ? cmp > 0 : cmp < 0;
      }
      return false;
    });
  }

  // Zero or a negative size means the default, and larger requests are cut to the maximum. perPage
  // is thus above zero before the division below.
  int perPage = q.perPage <= 0 ? kPerPageDefault : std::min(q.perPage, kPerPageMax);
  int page = std::max(q.page, 1);
  ordered_json out;
  out["page"] = page;
  out["perPage"] = perPage;
  long total = long(hits.size());
  out["totalItems"] = q.skipTotal ? -1 : total;
  // Rounds up: 41 hits at 20 per page give (41 + 19) / 20 = 3 pages, and no hits give 0. With
  // skipTotal both counts are reported as -1.
  out["totalPages"] = q.skipTotal ? -1 : (total + perPage - 1) / perPage;
  ordered_json items = ordered_json::array();
  // Page 3 at 20 per page starts at index 40. A page past the end gives an empty items array, not
  // an error. Only records on the page are expanded.
  size_t start = size_t(page - 1) * size_t(perPage);
  for (size_t i = start; i < hits.size() && i < start + size_t(perPage); ++i)
    items.push_back(ordered_json(withExpand(c, *hits[i], q.expand, auth)));
  out["items"] = std::move(items);
  return out;
}

json RecordStore::view(const CollectionDef& c, const std::string& id, const std::string& expand,
                       const AuthId& auth) const {
  if (!c.viewRule) throw ApiError(403, "Only superusers can perform this action.");
  const json* r = find(c, id);
  // A missing record and a forbidden one give the same answer, so a caller can't learn from it
  // that an id exists.
  if (!r || !allowed(c.viewRule, c, *r, auth)) throw ApiError::notFound();
  return withExpand(c, *r, expand, auth);
}

// ---- writes ---------------------------------------------------------------------------------

void RecordStore::applyFields(const CollectionDef& c, json& rec, const json& body, const std::vector<UploadedFile>& files,
                              bool creating, json& errors, std::vector<std::pair<std::string, std::string>>& newFiles,
                              std::vector<std::string>& droppedFiles) {
  // Moves the request into rec and collects errors by field instead of stopping at the first. rec
  // may hold refused values afterwards, so callers have to discard it when errors is not empty.
  // File changes are merely queued in newFiles and droppedFiles, so a refused request touches no
  // file.
  for (const auto& f : c.fields) {
    // Auto dates are set by the callers, and the password is handled further down with its
    // confirmation. Values sent for hidden fields are ignored.
    if (f.type == FieldType::AutoDate || f.type == FieldType::Password || f.hidden) continue;
    // Sending the value the record already has is accepted, so a client can post a whole record
    // back. true, "true" and 1 count as true, other values as false.
    if (c.auth && f.name == "verified") {
      // Only superusers verify accounts; a user's own try is refused, not ignored.
      if (body.contains("verified") && !body["verified"].is_null() &&
          (body["verified"] == true || body["verified"] == "true" || body["verified"] == 1) != rec.value("verified", false))
        errors["verified"] = fieldError("validation_values_mismatch", "Only superusers can change this field.");
      continue;
    }
    if (f.type == FieldType::File) {
      const UploadedFile* upload = nullptr;
      for (const auto& u : files)
        if (u.field == f.name) upload = &u;  // single file field: the last part wins
      std::string current = rec.value(f.name, "");
      if (upload && !f.mimeTypes.empty()) {
        // Judged by the bytes, as PocketBase sniffs them; the part's declared type is ignored.
        gboolean uncertain = FALSE;
        gchar* guessed = g_content_type_guess(nullptr, reinterpret_cast<const guchar*>(upload->bytes.data()),
                                              upload->bytes.size(), &uncertain);
        gchar* mime = guessed ? g_content_type_get_mime_type(guessed) : nullptr;
        std::string type = mime ? mime : "application/octet-stream";
        g_free(mime);
        g_free(guessed);
        // The detected type has to equal an allowed one exactly. A refused upload leaves the
        // record's current file name as it was.
        if (std::find(f.mimeTypes.begin(), f.mimeTypes.end(), type) == f.mimeTypes.end()) {
          std::string list;
          for (const auto& t : f.mimeTypes) list += (list.empty() ? "" : ", ") + t;
          errors[f.name] = json{{"code", "validation_invalid_mime_type"},
                                {"message", "\"" + upload->fileName + "\" mime type must be one of: " + list + "."}};
          continue;
        }
      }
      // A maxSize of 0 means no limit for a file field.
      if (upload && f.maxSize && upload->bytes.size() > f.maxSize) {
        errors[f.name] = json{{"code", "validation_file_size_limit"},
                              {"message", "The maximum allowed file size is " + std::to_string(f.maxSize) + " bytes."}};
        continue;
      }
      if (upload) {
        std::string name = storedFileName(upload->fileName);
        newFiles.emplace_back(name, upload->bytes);
        // The replaced file is queued for removal, since after the update no field names it any
        // more.
        if (!current.empty()) droppedFiles.push_back(current);
        rec[f.name] = name;
      } else if (body.contains(f.name) && isBlank(body[f.name]) && !current.empty()) {
        // A blank value without an upload removes the current file. If the request has both, the
        // upload wins.
        droppedFiles.push_back(current);
        rec[f.name] = "";
      }
      continue;
    }
    // A field the body does not mention keeps what rec holds: the default on create, the stored
    // value on update.
    if (!body.contains(f.name)) continue;
    const json& v = body[f.name];
    switch (f.type) {
      case FieldType::Text: {
        std::string s = textOf(v);
        // Auth identities are trimmed, as the server's own forms do.
        if (c.auth && f.name == "username") s = trim(s);
        // Stored before the checks because checkUnique, and the create rule in create, look at rec
        // even when this field has an error.
        rec[f.name] = s;
        glong n = characters(s);
        // A maximum that is missing or 0 means the default limit. An empty text is exempt from
        // minimum and pattern; whether it may be empty is up to the required check.
        double max = f.max && *f.max > 0 ? *f.max : double(kTextMaxDefault);
        if (n > max)
          errors[f.name] = json{{"code", "validation_length_too_long"},
                                {"message", "Must be no more than " + count(max) + " character(s)."}};
        else if (n > 0 && f.min && n < *f.min)
          errors[f.name] = json{{"code", "validation_length_too_short"},
                                {"message", "Must be at least " + count(*f.min) + " character(s)."}};
        else if (n > 0 && !f.pattern.empty() && !std::regex_search(s, compiled(f.pattern)))
          errors[f.name] = fieldError("validation_invalid_format", "Invalid value format.");
        break;
      }
      case FieldType::Email: {
        std::string s = trim(textOf(v));
        if (!s.empty() && !validEmail(s)) errors[f.name] = fieldError("validation_is_email", "Must be a valid email address.");
        // Only a superuser changes an address directly; users go through request-email-change.
        else if (c.auth && !creating && s != rec.value(f.name, ""))
          errors[f.name] = fieldError("validation_in_invalid", "Must be a valid value.");
        rec[f.name] = s;
        break;
      }
      // Text that is not a number, and null, become 0 without an error. The limits are inclusive:
      // with a minimum of 5, the value 5 passes.
      case FieldType::Number: {
        double d = 0;
        if (v.is_number()) d = v.get<double>();
        else if (v.is_boolean()) d = v.get<bool>() ? 1 : 0;
        else if (v.is_string()) d = parseNumber(v.get<std::string>()).value_or(0);
        if (f.onlyInt && d != std::floor(d)) errors[f.name] = fieldError("validation_only_int_constraint", "Only integers are allowed.");
        else if (f.min && d < *f.min)
          errors[f.name] = json{{"code", "validation_min_number_constraint"}, {"message", "Must be larger than " + count(*f.min) + "."}};
        else if (f.max && d > *f.max)
          errors[f.name] = json{{"code", "validation_max_number_constraint"}, {"message", "Must be less than " + count(*f.max) + "."}};
        rec[f.name] = numberValue(d);
        break;
      }
      case FieldType::Bool: {
        bool b = false;
        if (v.is_boolean()) b = v.get<bool>();
        else if (v.is_number()) b = v.get<double>() != 0;
        else if (v.is_string()) b = v == "true" || v == "1";
        rec[f.name] = b;
        break;
      }
      case FieldType::Json: {
        rec[f.name] = v.is_string() ? normalizeJsonText(v.get<std::string>()) : v;
        // The limit applies to the value as it is written back, not as sent: the text "[1, 2]" has
        // 6 bytes but counts as "[1,2]" with 5.
        size_t limit = f.maxSize ? f.maxSize : kJsonMaxDefault;
        if (rec[f.name].dump().size() > limit)
          errors[f.name] = json{{"code", "validation_json_size_limit"},
                                {"message", "The maximum allowed JSON size is " + std::to_string(limit) + " bytes."}};
        break;
      }
      case FieldType::Relation: {
        std::string id;
        // The field holds one id, so an array gives its last element: ["a","b"] stores b. An empty
        // array or a value of another kind clears the relation.
        if (v.is_string()) id = v.get<std::string>();
        else if (v.is_array() && !v.empty() && v.back().is_string()) id = v.back().get<std::string>();
        const CollectionDef* target = findCollection(f.relationTo);
        if (!id.empty() && (!target || !find(*target, id)))
          errors[f.name] = fieldError("validation_missing_rel_records",
                                      "Failed to find all relation records with the provided ids.");
        rec[f.name] = id;
        break;
      }
      case FieldType::Date: {
        std::string s = v.is_null() ? "" : textOf(v);
        // Null and the empty text both clear the date. A number or bool is refused even though
        // textOf could turn it into text.
        std::optional<std::string> normal = s.empty() ? std::optional<std::string>("") : normalDate(s);
        if ((!v.is_null() && !v.is_string()) || !normal) errors[f.name] = fieldError("validation_invalid_date", "Must be a valid date.");
        rec[f.name] = normal.value_or(s);
        break;
      }
      default:
        break;
    }
  }

  // Comes after the body's values, so a text the client gave is kept, and before checkUnique, so
  // generated values are checked as well.
  if (creating) autogenerate(c, rec);
  if (c.auth) {
    // On update an empty password means no change, as when a form sends the field untouched. On
    // create it stays a request to set one and fails as blank.
    bool hasPassword = body.contains("password") && !(body["password"].is_string() && body["password"] == "" && !creating);
    if (hasPassword && !creating) {
      std::string old = body.contains("oldPassword") ? textOf(body["oldPassword"]) : "";
      if (old.empty()) errors["oldPassword"] = fieldError("validation_required", "Cannot be blank.");
      else if (!checkPassword(old, rec.value("password", "")))
        errors["oldPassword"] = fieldError("validation_invalid_old_password", "Missing or invalid old password.");
    }
    if (creating || hasPassword) {
      std::string pw = body.contains("password") ? textOf(body["password"]) : "";
      std::string confirm = body.contains("passwordConfirm") ? textOf(body["passwordConfirm"]) : "";
      glong len = g_utf8_strlen(pw.c_str(), -1);
      const FieldDef* pf = c.field("password");
      // Length is counted in characters. The schema's limits apply where set, otherwise 8 to 71; a
      // maximum of 0 counts as not set.
      double min = pf && pf->min ? *pf->min : 8, max = pf && pf->max && *pf->max > 0 ? *pf->max : 71;
      if (pw.empty()) errors["password"] = fieldError("validation_required", "Cannot be blank.");
      else if (len < min || len > max)
        errors["password"] = json{{"code", "validation_length_out_of_range"},
                                  {"message", "The length must be between " + count(min) + " and " + count(max) + "."}};
      if (confirm != pw) errors["passwordConfirm"] = fieldError("validation_values_mismatch", "Values don't match.");
      // Hashing waits until both password fields pass. A wrong old password does not stop it, but
      // its error makes the caller throw rec away. The tokenKey is renewed with the password, as
      // in PocketBase, where that ends tokens issued earlier.
      if (!errors.contains("password") && !errors.contains("passwordConfirm")) {
        rec["password"] = hashPassword(pw);
        rec["tokenKey"] = randomId(50);
      }
    }
  }
  checkUnique(c, rec, errors);

  for (const auto& f : c.fields) {
    if (!f.required || f.hidden || f.type == FieldType::AutoDate || f.type == FieldType::Password) continue;
    // Runs last and skips fields that already have an error, so the more specific reason is the
    // one reported.
    if (errors.contains(f.name)) continue;
    if (isBlank(rec.contains(f.name) ? rec[f.name] : json(nullptr)) && f.type != FieldType::Number && f.type != FieldType::Bool)
      errors[f.name] = fieldError("validation_required", "Cannot be blank.");
  }
}

// exceptId leaves one record out, so a user's own address does not count against them; an empty
// one excludes nobody.
bool RecordStore::emailTaken(const CollectionDef& c, const std::string& email, const std::string& exceptId) const {
  const json* other = findByUnique(c, "email", email);
  return other && other->value("id", "") != exceptId;
}

// Scans the collection and returns the first match. The index contributes only whether case
// matters, and ignoring case covers ASCII letters alone. Without a unique index the comparison is
// exact.
const json* RecordStore::findByUnique(const CollectionDef& c, const std::string& field, const std::string& value) const {
  const IndexDef* index = c.uniqueIndexOn(field);
  bool noCase = index && index->columns[0].noCase;
  for (const auto& r : _records.at(c.name)) {
    std::string held = r.value(field, "");
    if (noCase ? g_ascii_strcasecmp(held.c_str(), value.c_str()) == 0 : held == value) return &r;
  }
  return nullptr;
}

void RecordStore::checkUnique(const CollectionDef& c, const json& rec, json& errors) const {
  std::string id = rec.value("id", "");
  for (const auto& index : c.indexes) {
    if (!index.unique) continue;
    // A partial index: records whose named field is empty are outside it, so several users without
    // an email address can exist side by side.
    if (!index.skipsEmpty.empty() && textOf(rec.contains(index.skipsEmpty) ? rec[index.skipsEmpty] : json()).empty()) continue;
    bool clash = false;
    for (const auto& other : _records.at(c.name)) {
      // On update the stored version of the same record is still in the list and would otherwise
      // clash with itself.
      if (other.value("id", "") == id) continue;
      bool same = true;
      // A clash needs equality in each column of the index. With an index on a and b, two records
      // may share a as long as b differs.
      for (const auto& col : index.columns) {
        std::string x = textOf(rec.contains(col.field) ? rec[col.field] : json());
        std::string y = textOf(other.contains(col.field) ? other[col.field] : json());
        if (col.noCase ? g_ascii_strcasecmp(x.c_str(), y.c_str()) != 0 : x != y) same = false;
      }
      if (same) clash = true;
    }
    if (clash)
      for (const auto& col : index.columns)
        if (!errors.contains(col.field)) errors[col.field] = fieldError("validation_not_unique", "Value must be unique.");
  }
}

// Text fields a create leaves empty get their autogenerate pattern's value, unique where an index says so.
void RecordStore::autogenerate(const CollectionDef& c, json& rec) const {
  for (const auto& f : c.fields) {
    if (f.type != FieldType::Text || f.autogeneratePattern.empty() || !rec.value(f.name, "").empty()) continue;
    // Tries again while the generated value is taken. Should all 100 attempts collide, the last
    // value stays and the caller's checkUnique reports it.
    for (int attempt = 0; attempt < 100; ++attempt) {
      rec[f.name] = generated(f.autogeneratePattern);
      if (!c.uniqueIndexOn(f.name) || !findByUnique(c, f.name, rec[f.name])) break;
    }
  }
}

void RecordStore::requestEmailChange(const CollectionDef& c, const std::string& userId, const json& body) {
  static const char* failed = "An error occurred while validating the submitted data.";
  // Only validates; nothing is stored here. The user's current address counts as taken too,
  // because emailTaken is given no record to exclude.
  std::string email = body.contains("newEmail") ? trim(textOf(body["newEmail"])) : "";
  json errors = json::object();
  if (email.empty()) errors["newEmail"] = fieldError("validation_required", "Cannot be blank.");
  else if (!validEmail(email)) errors["newEmail"] = fieldError("validation_is_email", "Must be a valid email address.");
  else if (emailTaken(c, email, ""))
    errors["newEmail"] = fieldError("validation_record_email_exists", "User email already exists.");
  if (!errors.empty()) throw ApiError(400, failed, errors);
  if (!find(c, userId)) throw ApiError::notFound();
}

json RecordStore::create(const CollectionDef& c, const json& body, const std::vector<UploadedFile>& files,
                         const std::string& expand, const AuthId& auth) {
  if (!c.createRule) throw ApiError(403, "Only superusers can perform this action.");
  static const char* failed = "Failed to create record.";

  json rec = json::object();
  json errors = json::object();
  // An id that is missing or empty is generated below, while null is an invalid one. An invalid id
  // is still noted in errors so that the other fields are checked in the same request.
  if (body.contains("id") && !(body["id"].is_string() && body["id"] == "")) {
    const json& id = body["id"];
    if (!id.is_string() || !idMatches(c, id.get<std::string>()))
      errors["id"] = fieldError("validation_invalid_format", "Invalid value format.");
    else if (find(c, id.get<std::string>()))
      errors["id"] = fieldError("validation_pk_invalid", "The record primary key is invalid or already exists.");
    rec["id"] = id.is_string() ? id : json("");
  } else {
    std::string id;
    do id = randomId(15);
    while (find(c, id));
    rec["id"] = id;
  }
  // Defaults go in first, so the fields the request leaves out have a value when the rule and the
  // unique indexes are checked.
  for (const auto& f : c.fields) rec[f.name] = defaultValue(f);

  std::vector<std::pair<std::string, std::string>> newFiles;
  std::vector<std::string> dropped;
  applyFields(c, rec, body, files, true, errors, newFiles, dropped);
  // The rule judges the record as it would be stored, with the request's body beside it.
  if (!allowed(c.createRule, c, rec, auth, &body)) throw ApiError(400, failed);
  // Thrown after the rule's refusal, so field details reach only a requester whom the rule admits.
  if (!errors.empty()) throw ApiError(400, failed, errors);

  // Taken once, so created and updated are equal in a new record.
  std::string now = nowText();
  for (const auto& f : c.fields)
    if (f.type == FieldType::AutoDate) rec[f.name] = now;
  std::string id = rec["id"];
  // Files are written before the record is added: if a write throws, no record naming a missing
  // file enters the store.
  for (const auto& [name, bytes] : newFiles) storeFile(c, id, name, bytes);
  _records[c.name].push_back(rec);
  persist();
  // The creator of a user record is that user for what the answer shows.
  AuthId viewer = c.auth && !auth ? AuthId(id) : auth;
  return withExpand(c, _records[c.name].back(), expand, viewer);
}

json RecordStore::update(const CollectionDef& c, const std::string& id, const json& body,
                         const std::vector<UploadedFile>& files, const std::string& expand, const AuthId& auth) {
  if (!c.updateRule) throw ApiError(403, "Only superusers can perform this action.");
  json* stored = findMutable(c, id);
  // As PocketBase does: the rule judges the stored record and the request's body.
  if (!stored || !allowed(c.updateRule, c, *stored, auth, &body)) throw ApiError::notFound();
  // Work goes on in a copy, so a request that fails validation leaves the stored record as it was.
  json rec = *stored;
  json errors = json::object();
  std::vector<std::pair<std::string, std::string>> newFiles;
  std::vector<std::string> dropped;
  applyFields(c, rec, body, files, false, errors, newFiles, dropped);
  if (!errors.empty()) throw ApiError(400, "Failed to update record.", errors);
  // Only the field named updated moves; other auto dates, such as created, keep their value.
  for (const auto& f : c.fields)
    if (f.type == FieldType::AutoDate && f.name == "updated") rec[f.name] = nowText();
  for (const auto& name : dropped) dropFile(c, id, name);
  for (const auto& [name, bytes] : newFiles) storeFile(c, id, name, bytes);
  *stored = rec;
  persist();
  return withExpand(c, *stored, expand, auth);
}

void RecordStore::remove(const CollectionDef& c, const std::string& id, const AuthId& auth) {
  if (!c.deleteRule) throw ApiError(403, "Only superusers can perform this action.");
  const json* stored = find(c, id);
  if (!stored || !allowed(c.deleteRule, c, *stored, auth)) throw ApiError::notFound();
  eraseWithCascade(c, id);
  persist();
}

// Works in passes: collect what goes, check for blocking references, clear optional ones, then
// erase. The order matters, because the check may throw and nothing has been changed up to that
// point.
void RecordStore::eraseWithCascade(const CollectionDef& c, const std::string& id) {
  // Everything that goes: the record and, through cascading relations, what depends on it.
  std::set<std::pair<std::string, std::string>> doomed;
  std::vector<std::pair<const CollectionDef*, std::string>> queue{{&c, id}};
  while (!queue.empty()) {
    auto [coll, rid] = queue.back();
    queue.pop_back();
    // A record already in the set is not followed again, which also ends the loop when cascading
    // relations form a cycle.
    if (!doomed.insert({coll->name, rid}).second) continue;
    for (const auto& other : collections())
      for (const auto& f : other.fields)
        if (f.type == FieldType::Relation && f.relationTo == coll->name && f.cascadeDelete)
          for (const auto& r : _records[other.name])
            if (r.value(f.name, "") == rid) queue.emplace_back(&other, r.value("id", ""));
  }
  // A required reference from a record that stays blocks the delete; an optional one is cleared.
  for (const auto& other : collections())
    for (const auto& f : other.fields) {
      if (f.type != FieldType::Relation) continue;
      for (auto& r : _records[other.name]) {
        if (doomed.count({other.name, r.value("id", "")})) continue;
        // An empty relation never matches, since no record in the set has an empty id unless one
        // was stored that way.
        if (!doomed.count({f.relationTo, r.value(f.name, "")})) continue;
        if (f.required)
          throw ApiError(400,
                         "Failed to delete record. Make sure that the record is not part of a required relation reference.");
      }
    }
  for (const auto& other : collections())
    for (const auto& f : other.fields)
      if (f.type == FieldType::Relation)
        for (auto& r : _records[other.name])
          if (!doomed.count({other.name, r.value("id", "")}) && doomed.count({f.relationTo, r.value(f.name, "")}))
            r[f.name] = "";
  for (const auto& [collName, rid] : doomed) {
    const CollectionDef* coll = findCollection(collName);
    auto& list = _records[collName];
    for (auto it = list.begin(); it != list.end(); ++it) {
      if ((*it)["id"] != rid) continue;
      for (const auto& f : coll->fields)
        if (f.type == FieldType::File && !it->value(f.name, "").empty()) dropFile(*coll, rid, it->value(f.name, ""));
      list.erase(it);
      // Later records have moved up one place, so the positions in the index are wrong from here
      // on; find rebuilds it on the next lookup.
      _idIndex.erase(collName);
      break;
    }
  }
}

std::optional<std::string> RecordStore::authenticate(const CollectionDef& c, const std::string& identity,
                                                     const std::string& password) const {
  if (!c.passwordAuth || identity.empty() || password.empty()) return std::nullopt;
  for (const auto& field : c.identityFields) {
    // The first identity field with a match decides. If the password does not fit that record, the
    // result is nullopt and the remaining fields are not tried.
    const json* u = findByUnique(c, field, identity);
    if (!u) continue;
    return checkPassword(password, u->value("password", "")) ? std::optional(u->value("id", "")) : std::nullopt;
  }
  return std::nullopt;
}

// ---- seeding --------------------------------------------------------------------------------

json RecordStore::insert(const CollectionDef& c, json record) {
  // Seeds a record without access rules or the field checks of applyFields; values are stored as
  // given. The id pattern, known field names and unique indexes still hold, and breaking them
  // throws std::invalid_argument.
  if (!record.is_object()) throw std::invalid_argument("insertRecord: a record is a JSON object");
  json rec = json::object();
  std::string id = record.value("id", "");
  if (id.empty()) {
    do id = randomId(15);
    while (find(c, id));
  } else if (!idMatches(c, id)) {
    throw std::invalid_argument("insertRecord: id \"" + id + "\" does not fit " + c.name + "'s id pattern");
  } else if (find(c, id)) {
    throw std::invalid_argument("insertRecord: " + c.name + " already has a record " + id);
  }
  rec["id"] = id;
  std::string now = nowText();
  // Set before the given values are copied, so a seeded record can bring its own dates.
  for (const auto& f : c.fields) rec[f.name] = f.type == FieldType::AutoDate ? json(now) : defaultValue(f);
  for (auto& [key, value] : record.items()) {
    // The id was handled above, and the others are keys publicView and expandInto add. Skipping
    // them lets a record taken from an answer be inserted again.
    if (key == "id" || key == "collectionId" || key == "collectionName" || key == "expand") continue;
    const FieldDef* f = c.field(key);
    if (!f) throw std::invalid_argument("insertRecord: " + c.name + " has no field \"" + key + "\"");
    if (f->type == FieldType::Password) rec[key] = hashPassword(value.get<std::string>());
    else rec[key] = value;
  }
  autogenerate(c, rec);
  // The database's indexes hold for superusers too.
  json clashes = json::object();
  checkUnique(c, rec, clashes);
  if (!clashes.empty()) throw std::invalid_argument("insertRecord: " + c.name + " already holds " + clashes.begin().key() + " " + textOf(rec[clashes.begin().key()]));
  _records[c.name].push_back(rec);
  persist();
  return publicView(c, rec, std::nullopt, true);
}

void RecordStore::setPassword(const std::string& userId, const std::string& password) {
  // Asks for neither the old password nor a minimum length, and expects the schema to have a users
  // collection.
  json* u = findMutable(*findCollection("users"), userId);
  if (!u) throw std::invalid_argument("setPassword: no user " + userId);
  (*u)["password"] = hashPassword(password);
  persist();
}

// Changes the stored record directly, without rules, field checks or unique indexes. Password
// fields are hashed, and the updated date stays as it is unless the given fields include it.
json RecordStore::patch(const CollectionDef& c, const std::string& id, const json& fields) {
  json* rec = findMutable(c, id);
  if (!rec) throw std::invalid_argument("patchRecord: " + c.name + " has no record " + id);
  if (!fields.is_object()) throw std::invalid_argument("patchRecord: fields are a JSON object");
  for (auto& [key, value] : fields.items()) {
    const FieldDef* f = c.field(key);
    if (!f) throw std::invalid_argument("patchRecord: " + c.name + " has no field \"" + key + "\"");
    (*rec)[key] = f->type == FieldType::Password ? json(hashPassword(value.get<std::string>())) : value;
  }
  persist();
  return publicView(c, *rec, std::nullopt, true);
}

void RecordStore::erase(const CollectionDef& c, const std::string& id) {
  // An id that does not exist is no error. A required reference from a remaining record still
  // makes the cascade throw.
  if (!find(c, id)) return;
  eraseWithCascade(c, id);
  persist();
}

// ---- files and persistence ------------------------------------------------------------------

std::optional<std::string> RecordStore::file(const CollectionDef& c, const std::string& id, const std::string& name) const {
  const json* r = find(c, id);
  if (!r || name.empty()) return std::nullopt;
  bool listed = false;
  for (const auto& f : c.fields)
    if (f.type == FieldType::File && r->value(f.name, "") == name) listed = true;
  if (!listed) return std::nullopt;  // only names the record lists, so no path can escape
  // Memory comes first; the disk is read for files stored before the last start, as load brings
  // back records but not file contents.
  auto it = _files.find(c.id + "/" + id + "/" + name);
  if (it != _files.end()) return it->second;
  if (_dataDir.empty()) return std::nullopt;
  gchar* path = g_build_filename(_dataDir.c_str(), "storage", c.id.c_str(), id.c_str(), name.c_str(), nullptr);
  gchar* data = nullptr;
  gsize len = 0;
  bool ok = g_file_get_contents(path, &data, &len, nullptr);
  g_free(path);
  if (!ok) return std::nullopt;
  // Built with the length, so zero bytes inside the file are kept.
  std::string out(data, len);
  g_free(data);
  return out;
}

void RecordStore::storeFile(const CollectionDef& c, const std::string& id, const std::string& name, const std::string& bytes) {
  _files[c.id + "/" + id + "/" + name] = bytes;
  if (_dataDir.empty()) return;
  gchar* dir = g_build_filename(_dataDir.c_str(), "storage", c.id.c_str(), id.c_str(), nullptr);
  g_mkdir_with_parents(dir, 0700);
  gchar* path = g_build_filename(dir, name.c_str(), nullptr);
  GError* err = nullptr;
  // G_FILE_SET_CONTENTS_CONSISTENT replaces the file in one step, so a reader sees the old or the
  // new contents and not a half-written file. Mode 0600 limits access to the owner.
  bool ok = g_file_set_contents_full(path, bytes.data(), gssize(bytes.size()), G_FILE_SET_CONTENTS_CONSISTENT, 0600, &err);
  std::string why = err ? err->message : "";
  g_clear_error(&err);
  g_free(path);
  g_free(dir);
  if (!ok) throw ApiError(500, "Failed to store the file: " + why);
}

// Has to build the same key and path as storeFile. A file already gone from disk is ignored.
void RecordStore::dropFile(const CollectionDef& c, const std::string& id, const std::string& name) {
  _files.erase(c.id + "/" + id + "/" + name);
  if (_dataDir.empty()) return;
  gchar* path = g_build_filename(_dataDir.c_str(), "storage", c.id.c_str(), id.c_str(), name.c_str(), nullptr);
  ::g_remove(path);
  g_free(path);
}

void RecordStore::load() {
  gchar* path = g_build_filename(_dataDir.c_str(), "records.json", nullptr);
  gchar* data = nullptr;
  gsize len = 0;
  bool ok = g_file_get_contents(path, &data, &len, nullptr);
  g_free(path);
  if (!ok) return;  // a new data folder
  json doc = json::parse(std::string(data, len), nullptr, false);
  g_free(data);
  // Stops here and does not start empty, because the next persist would overwrite the file.
  // Records without a fitting id, and collections the schema does not know, are not taken over and
  // so drop out of the file at the next save.
  if (!doc.is_object()) throw std::runtime_error("PocketBaseStandIn: records.json in " + _dataDir + " is not readable");
  for (const auto& c : collections())
    if (doc.contains(c.name) && doc[c.name].is_array())
      for (const auto& r : doc[c.name])
        if (r.is_object() && r.contains("id") && r["id"].is_string() && idMatches(c, r["id"].get<std::string>()))
          _records[c.name].push_back(r);
}

void RecordStore::persist() const {
  if (_dataDir.empty()) return;
  g_mkdir_with_parents(_dataDir.c_str(), 0700);
  json doc = json::object();
  // Writes each collection in full on every call, so the cost of a small change grows with the
  // whole store.
  for (const auto& [name, list] : _records) doc[name] = list;
  std::string text = doc.dump(1);
  gchar* path = g_build_filename(_dataDir.c_str(), "records.json", nullptr);
  GError* err = nullptr;
  // Password hashes live here: readable by the owner only.
  bool ok = g_file_set_contents_full(path, text.data(), gssize(text.size()), G_FILE_SET_CONTENTS_CONSISTENT, 0600, &err);
  std::string why = err ? err->message : "";
  g_clear_error(&err);
  g_free(path);
  if (!ok) throw ApiError(500, "Failed to save the records: " + why);
}

}  // namespace korvel::peers::pb
