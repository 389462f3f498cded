// Demo account and content for the dev stack.
#include <glib.h>

#include "peers/pocketbase/pb_crypto.h"
#include "peers/pocketbase/pocketbase_stand_in.h"

namespace korvel::peers {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Works on ASCII letters only and lowers the rest of the word: "movie" gives "Movie" and "TV"
// gives "Tv".
std::string capitalize(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) out.push_back(i == 0 ? g_ascii_toupper(s[i]) : g_ascii_tolower(s[i]));
  return out;
}

std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && g_ascii_isspace(s[a])) ++a;
  while (b > a && g_ascii_isspace(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// The catalogs the demo add-on serves, for when its manifest cannot be read at seeding time.
json fallbackCatalogs() {
  // Both ids are among those seedDemo looks for, so the fallback leads to two libraries and the
  // combined one.
  return json::array({
      {{"type", "movie"}, {"id", "demo-movies"}, {"name", "Demo Movies"},
       {"extra", json::array({{{"name", "genre"}}, {{"name", "search"}}})}},
      {{"type", "series"}, {"id", "demo-series"}, {"name", "Demo Series"}},
  });
}

// A catalog as the client's catalog writer gives it: "type", "id", "name", "extra".
ordered_json catalogItem(const json& catalog) {
  // ordered_json keeps the keys in the order they are set here; plain json would sort them.
  ordered_json item;
  item["type"] = catalog.value("type", "");
  item["id"] = catalog.value("id", "");
  if (catalog.contains("name") && catalog["name"].is_string()) item["name"] = catalog["name"];
  if (catalog.contains("extra") && catalog["extra"].is_array()) {
    ordered_json extras = ordered_json::array();
    for (const auto& e : catalog["extra"]) {
      // Only the name and an options array are carried over; other fields of an extra are dropped.
      ordered_json x;
      x["name"] = e.value("name", "");
      if (e.contains("options") && e["options"].is_array()) x["options"] = e["options"];
      extras.push_back(std::move(x));
    }
    item["extra"] = std::move(extras);
  }
  return item;
}

// One library catalog entry, as the import screens write it, encoded as JSON text.
std::string catalogEntry(const json& catalog, const std::string& addonUrl) {
  std::string type = catalog.value("type", "");
  std::string name = catalog.contains("name") && catalog["name"].is_string() ? catalog["name"].get<std::string>() : "";
  ordered_json entry;
  // The first fallback catalog gets the id "movie-demo-movies" and the title "movie Demo Movies".
  // Without a name, trim removes the space left after the type.
  entry["type"] = type;
  entry["id"] = type + "-" + catalog.value("id", "");
  entry["title"] = trim(type + " " + name);
  entry["addon"] = addonUrl;
  entry["item"] = catalogItem(catalog);
  return entry.dump();
}

// Gives "Movie - Demo Movies" for the first fallback catalog, and just "Movie" if it had no name.
std::string folderTitle(const json& catalog) {
  std::string name = catalog.contains("name") && catalog["name"].is_string() ? catalog["name"].get<std::string>() : "";
  return name.empty() ? capitalize(catalog.value("type", "")) : capitalize(catalog.value("type", "")) + " - " + name;
}

// The demo add-on runs on a new loopback port each time: an address on the loopback host with
// the same path is the same add-on.
bool movedDemoAddon(const std::string& old, const std::string& now) {
  // An unchanged URL needs no rewriting, so it counts as not moved.
  if (old == now) return false;
  auto parts = [](const std::string& url) -> std::optional<std::pair<std::string, std::string>> {
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return std::nullopt;
    std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    std::pair<std::string, std::string> out{host, g_uri_get_path(uri)};
    g_uri_unref(uri);
    return out;
  };
  auto a = parts(old), b = parts(now);
  auto loopback = [](const std::string& h) { return h == "127.0.0.1" || h == "localhost"; };
  // Port and scheme are not compared: port 4001 before and 4002 now match when the path is the
  // same, even if one URL names localhost and the other the numeric address. A URL that cannot be
  // parsed matches nothing.
  return a && b && loopback(a->first) && loopback(b->first) && a->second == b->second;
}

// The add-on's URL is stored in two places, the connection's list and the entries of each library,
// and both have to move together. A record is written back only when something in it changed.
void repointDemoAddon(PocketBaseStandIn& pb, const DemoAccount& account, const std::string& addonUrl) {
  auto connection = pb.record("connection", account.connectionId);
  // A missing connection gives a null value here, which fails the is_object test, so the libraries
  // are still gone through.
  json config = connection ? (*connection)["config"] : json();
  if (config.is_object() && config.contains("addons") && config["addons"].is_array()) {
    bool changed = false;
    for (auto& a : config["addons"])
      if (a.is_string() && movedDemoAddon(a.get<std::string>(), addonUrl)) a = addonUrl, changed = true;
    if (changed) pb.patchRecord("connection", account.connectionId, {{"config", config}});
  }
  for (const auto& id : account.libraryIds) {
    auto library = pb.record("library", id);
    if (!library || !(*library)["config"].is_array()) continue;
    json entries = json::array();
    bool changed = false;
    for (const auto& text : (*library)["config"]) {
      // Entries are JSON text inside the array. Parsing does not throw; a text that is not JSON,
      // or that belongs to another add-on, is copied over as it was. ordered_json keeps the key
      // order when the entry is written again.
      ordered_json entry = text.is_string() ? ordered_json::parse(text.get<std::string>(), nullptr, false) : ordered_json();
      if (entry.is_object() && entry.contains("addon") && entry["addon"].is_string() &&
          movedDemoAddon(entry["addon"].get<std::string>(), addonUrl)) {
        entry["addon"] = addonUrl;
        entries.push_back(entry.dump());
        changed = true;
      } else {
        entries.push_back(text);
      }
    }
    if (changed) pb.patchRecord("library", id, {{"config", entries}});
  }
}

}  // namespace

// Looks for existing records before creating them, so a second run over kept data adds no second
// user or connection. Users and the connection type come first because the connection stores their
// ids, and the libraries in turn store the connection's.
DemoAccount seedDemo(PocketBaseStandIn& pb, const DemoSeed& seed) {
  DemoAccount out;
  out.email = seed.email;
  out.password = seed.password.empty() ? pb::randomId(16) : seed.password;

  for (const auto& u : pb.records("users"))
    if (g_ascii_strcasecmp(u.value("email", "").c_str(), seed.email.c_str()) == 0) out.userId = u["id"];
  if (out.userId.empty()) {
    out.userId = pb.createUser(seed.email, out.password, "Demo User")["id"];
  } else {
    // Set again on each run, so the password returned, which may be a new random one, is the one
    // that works.
    pb.setPassword(out.userId, out.password);
  }

  // The second account shares the first one's password and is given no connection or libraries.
  if (!seed.newcomerEmail.empty()) {
    for (const auto& u : pb.records("users"))
      if (g_ascii_strcasecmp(u.value("email", "").c_str(), seed.newcomerEmail.c_str()) == 0) out.newcomerId = u["id"];
    if (out.newcomerId.empty()) out.newcomerId = pb.createUser(seed.newcomerEmail, out.password, "New User")["id"];
    else pb.setPassword(out.newcomerId, out.password);
  }

  for (const auto& t : pb.records("connection_type"))
    if (t.value("type", "") == "stremio_addons") out.connectionTypeId = t["id"];
  if (out.connectionTypeId.empty())
    out.connectionTypeId = pb.insertRecord(
        "connection_type", {{"title", "Stremio Addons"}, {"icon", "extension"}, {"type", "stremio_addons"}})["id"];

  if (pb.records("ai_action").empty()) {
    pb.insertRecord("ai_action", {{"title", "Summarize"}, {"description", "A short summary of the chosen pages."}});
    pb.insertRecord("ai_action", {{"title", "Key points"}, {"description", ""}});
  }

  // The accounts, the connection type and the actions are in place by now. Without a URL the
  // result's connectionId and libraryIds stay empty.
  if (seed.addonUrl.empty()) return out;
  for (const auto& c : pb.records("connection"))
    if (c.value("user", "") == out.userId && c.value("type", "") == out.connectionTypeId) out.connectionId = c["id"];
  if (!out.connectionId.empty()) {
    // Collected before the call below, because repointDemoAddon goes through libraryIds.
    for (const auto& l : pb.records("library"))
      if (l.value("connection", "") == out.connectionId) out.libraryIds.push_back(l["id"]);
    repointDemoAddon(pb, out, seed.addonUrl);
    return out;  // seeded before; the user's own changes stay
  }

  out.connectionId = pb.insertRecord("connection", {{"title", "Stremio Addons"},
                                                    {"type", out.connectionTypeId},
                                                    {"config", {{"addons", json::array({seed.addonUrl})}}},
                                                    {"user", out.userId}})["id"];

  // A manifest that was not read, or whose catalogs are not an array, leads to the fallback.
  json catalogs = seed.manifest && seed.manifest->contains("catalogs") && (*seed.manifest)["catalogs"].is_array()
                      ? (*seed.manifest)["catalogs"]
                      : fallbackCatalogs();
  std::vector<json> chosen;
  // The outer loop runs over the ids, so the libraries come out in this order whatever the order
  // in the manifest.
  for (const char* id : {"demo-movies", "demo-series", "demo-shorts", "demo-archive"})
    for (const auto& c : catalogs)
      if (c.is_object() && c.value("id", "") == id) chosen.push_back(c);
  // With none of those ids present, the first two catalogs are taken. An empty list leaves the
  // connection without libraries.
  if (chosen.empty())
    for (const auto& c : catalogs)
      if (c.is_object() && chosen.size() < 2) chosen.push_back(c);

  int order = 0;
  std::vector<std::string> entries;
  for (const auto& c : chosen) {
    entries.push_back(catalogEntry(c, seed.addonUrl));
    out.libraryIds.push_back(pb.insertRecord("library", {{"title", folderTitle(c)},
                                                         {"icon", "59045"},
                                                         {"types", json::array({"video"})},
                                                         {"config", json::array({entries.back()})},
                                                         {"connection", out.connectionId},
                                                         {"user", out.userId},
                                                         {"order", order++}})["id"]);
  }
  // Two catalogs give libraries with order 0 and 1, and this one gets order 2 and holds both entry
  // texts. With a single catalog it would only repeat the library just made.
  if (entries.size() > 1) {
    // One library over several catalogs, as the hand-made library form creates them.
    out.libraryIds.push_back(pb.insertRecord("library", {{"title", "Everything demo"},
                                                         {"icon", "59045"},
                                                         {"types", json::array({"video"})},
                                                         {"config", entries},
                                                         {"connection", out.connectionId},
                                                         {"user", out.userId},
                                                         {"order", order++}})["id"]);
  }
  return out;
}

}  // namespace korvel::peers
