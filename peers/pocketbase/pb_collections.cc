#include "peers/pocketbase/pb_collections.h"

#include <glib.h>

#include <fstream>

#include "peers/pocketbase/pb_filter.h"
#include <regex>
#include <stdexcept>

namespace korvel::peers::pb {

using nlohmann::json;

namespace {

// The match is exact and case-sensitive. `where` is "collection.field" and serves only the error
// message.
FieldType typeOf(const std::string& t, const std::string& where) {
  static const std::pair<const char*, FieldType> names[] = {
      {"text", FieldType::Text},         {"number", FieldType::Number}, {"bool", FieldType::Bool},
      {"email", FieldType::Email},       {"url", FieldType::Url},       {"json", FieldType::Json},
      {"relation", FieldType::Relation}, {"file", FieldType::File},     {"date", FieldType::Date},
      {"autodate", FieldType::AutoDate}, {"password", FieldType::Password}, {"select", FieldType::Select},
  };
  for (const auto& [name, type] : names)
    if (t == name) return type;
  throw std::runtime_error("schema: " + where + " has the unknown type \"" + t + "\"");
}

// A missing key, null and a value that is not a number all give nullopt, so the caller chooses the
// default, or keeps "no limit" apart from a limit of 0.
std::optional<double> numberOr(const json& f, const char* key) {
  auto it = f.find(key);
  if (it == f.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// Lenient: a missing key or something other than an array gives an empty list, and entries that
// are not strings are skipped.
std::vector<std::string> texts(const json& f, const char* key) {
  std::vector<std::string> out;
  auto it = f.find(key);
  if (it != f.end() && it->is_array())
    for (const auto& v : *it)
      if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

// Keeps null and "" apart, because they mean opposite things: null closes the action to all but
// superusers, "" opens it to everybody. Any other non-string makes `get` throw, which `fromJson`
// rewords.
std::optional<std::string> ruleOf(const json& c, const char* key) {
  auto it = c.find(key);
  if (it == c.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}

// "CREATE [UNIQUE] INDEX `name` ON `table` (`a` COLLATE NOCASE, b) [WHERE `f` != '']"
IndexDef readIndex(const std::string& sql, const std::string& where) {
  // Group 1 is UNIQUE, 2 the column list, 3 the whole WHERE clause and 4 its condition. The column
  // list may hold no closing parenthesis, so an index on an expression such as `lower(a)` is
  // refused.
  static const std::regex shape(R"(^\s*CREATE\s+(UNIQUE\s+)?INDEX\s+\S+\s+ON\s+\S+\s*\(([^)]*)\)\s*(WHERE\s+(.*))?$)",
                                std::regex::icase);
  std::smatch m;
  if (!std::regex_match(sql, m, shape)) throw std::runtime_error("schema: " + where + " has an index I cannot read: " + sql);
  IndexDef index;
  index.unique = m[1].matched;
  std::string cols = m[2];
  size_t start = 0;
  // The `<=` lets an empty last part through to the column check. For "a," the second round starts
  // at 2, the length of the text, and the empty part is refused instead of ignored.
  while (start <= cols.size()) {
    size_t comma = cols.find(',', start);
    std::string part = cols.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    static const std::regex column(R"(^\s*`?(\w+)`?\s*(COLLATE\s+(\w+))?\s*(ASC|DESC)?\s*$)", std::regex::icase);
    std::smatch cm;
    if (!std::regex_match(part, cm, column)) throw std::runtime_error("schema: " + where + " index column: " + part);
    IndexColumn col;
    col.field = cm[1];
    // Another collation is accepted but leaves this false, and ASC or DESC is read and dropped.
    col.noCase = cm[3].matched && g_ascii_strcasecmp(cm[3].str().c_str(), "nocase") == 0;
    index.columns.push_back(col);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (m[4].matched) {
    // The one condition supported is a field compared with the empty text; another would change
    // which records the index covers, so it stops the load.
    static const std::regex notEmpty(R"(^\s*`?(\w+)`?\s*!=\s*''\s*$)");
    std::smatch wm;
    std::string cond = m[4];
    if (!std::regex_match(cond, wm, notEmpty)) throw std::runtime_error("schema: " + where + " index condition: " + cond);
    index.skipsEmpty = wm[1];
  }
  return index;
}

// `at` throws on a missing key and `value` falls back to a default, but a value of the wrong type
// throws in both. These are json::exceptions, which `fromJson` turns into schema errors.
CollectionDef readCollection(const json& c) {
  CollectionDef out;
  out.id = c.at("id").get<std::string>();
  out.name = c.at("name").get<std::string>();
  out.auth = c.value("type", "base") == "auth";
  out.listRule = ruleOf(c, "listRule");
  out.viewRule = ruleOf(c, "viewRule");
  out.createRule = ruleOf(c, "createRule");
  out.updateRule = ruleOf(c, "updateRule");
  out.deleteRule = ruleOf(c, "deleteRule");
  for (const auto& f : c.at("fields")) {
    std::string name = f.at("name").get<std::string>();
    std::string where = out.name + "." + name;
    // The id's rules are kept on the collection and the field is left out of `fields`, so
    // `field("id")` finds nothing. Without limits in the file, ids are exactly 15 characters long.
    if (name == "id") {
      out.idPattern = f.value("pattern", "^[a-z0-9]+$");
      out.idMin = size_t(numberOr(f, "min").value_or(15));
      out.idMax = size_t(numberOr(f, "max").value_or(15));
      continue;
    }
    FieldDef d;
    d.name = name;
    d.type = typeOf(f.at("type").get<std::string>(), where);
    d.required = f.value("required", false);
    d.hidden = f.value("hidden", false);
    d.min = numberOr(f, "min");
    d.max = numberOr(f, "max");
    d.pattern = f.value("pattern", "");
    d.autogeneratePattern = f.value("autogeneratePattern", "");
    d.relationTo = f.value("collectionId", "");  // resolved to a name below
    d.cascadeDelete = f.value("cascadeDelete", false);
    d.maxSelect = int(numberOr(f, "maxSelect").value_or(1));
    d.onlyInt = f.value("onlyInt", false);
    d.mimeTypes = texts(f, "mimeTypes");
    d.maxSize = size_t(numberOr(f, "maxSize").value_or(0));
    d.thumbs = texts(f, "thumbs");
    d.values = texts(f, "values");
    d.onCreate = f.value("onCreate", false);
    d.onUpdate = f.value("onUpdate", false);
    out.fields.push_back(std::move(d));
  }
  if (c.contains("indexes") && c["indexes"].is_array())
    for (const auto& sql : c["indexes"]) out.indexes.push_back(readIndex(sql.get<std::string>(), out.name));
  if (out.auth) {
    if (c.contains("authToken") && c["authToken"].is_object()) out.tokenDuration = c["authToken"].value("duration", 0L);
    if (c.contains("passwordAuth") && c["passwordAuth"].is_object()) {
      out.passwordAuth = c["passwordAuth"].value("enabled", false);
      out.identityFields = texts(c["passwordAuth"], "identityFields");
    }
  }
  return out;
}

}  // namespace

// The pointer leads into this collection's own vector and is valid only as long as the collection
// is.
const FieldDef* CollectionDef::field(std::string_view fieldName) const {
  for (const auto& f : fields)
    if (f.name == fieldName) return &f;
  return nullptr;
}

// An index over several columns does not count, since it does not make one field unique by itself.
// The index returned may still ignore case or skip empty values, so callers have to look at
// `noCase` and `skipsEmpty`.
const IndexDef* CollectionDef::uniqueIndexOn(std::string_view fieldName) const {
  for (const auto& i : indexes)
    if (i.unique && i.columns.size() == 1 && i.columns[0].field == fieldName) return &i;
  return nullptr;
}

std::shared_ptr<const Schema> Schema::fromJson(const json& collections) {
  if (!collections.is_array()) throw std::runtime_error("schema: expected a list of collections");
  auto schema = std::make_shared<Schema>();
  try {
    // Wrapped because json::exception is not a std::runtime_error, the one type the header
    // promises.
    for (const auto& c : collections) schema->_collections.push_back(readCollection(c));
  } catch (const json::exception& e) {
    throw std::runtime_error(std::string("schema: ") + e.what());
  }
  // A rule the filter engine cannot read is the schema's fault: said at start, not per request.
  for (const auto& c : schema->_collections)
    for (const auto* rule : {&c.listRule, &c.viewRule, &c.createRule, &c.updateRule, &c.deleteRule})
      if (*rule) {
        try {
          // The parsed filter is thrown away; only the grammar is checked here, not whether the
          // fields a rule names exist.
          Filter::parse(**rule);
        } catch (const FilterError& e) {
          throw std::runtime_error("schema: a rule of " + c.name + " cannot be read: " + e.what());
        }
      }
  for (auto& c : schema->_collections)
    for (auto& f : c.fields)
      if (f.type == FieldType::Relation) {
        // Runs after all collections are read, so a relation may point at a later collection or at
        // its own. `find` takes names as well as ids, so a file that already gives a name works
        // too.
        const CollectionDef* target = schema->find(f.relationTo);
        if (!target) throw std::runtime_error("schema: " + c.name + "." + f.name + " points at no collection");
        f.relationTo = target->name;
      }
  return schema;
}

std::shared_ptr<const Schema> Schema::fromFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("schema: cannot read " + path);
  json doc = json::parse(in, nullptr, false);
  if (doc.is_discarded()) throw std::runtime_error("schema: " + path + " is not JSON");
  return fromJson(doc);
}

std::string Schema::standardPath() { return KORVEL_PB_SCHEMA_PATH; }

std::shared_ptr<const Schema> Schema::standard() {
  // Initialised once, even with several threads. If loading throws, the static stays unset and the
  // next call tries again.
  static const std::shared_ptr<const Schema> schema = fromFile(standardPath());
  return schema;
}

const CollectionDef* Schema::find(std::string_view nameOrId) const {
  for (const auto& c : _collections)
    if (c.name == nameOrId || c.id == nameOrId) return &c;
  return nullptr;
}

// The static pointer in `standard()` keeps the schema alive, so these references and pointers stay
// valid while the program runs.
const std::vector<CollectionDef>& collections() { return Schema::standard()->collections(); }
const CollectionDef* findCollection(std::string_view nameOrId) { return Schema::standard()->find(nameOrId); }

}  // namespace korvel::peers::pb
