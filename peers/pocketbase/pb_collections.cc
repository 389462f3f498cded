/*
 * Builds a fixed schema in memory once and hands out references to it. Small helpers make the
 * field and collection values, build() assembles them with their access rules, and collections()
 * keeps the result in a static that findCollection searches. Relations name their target by
 * collection name, not by id, so a name given there must match a collection built here. An access
 * rule that build() leaves unset stays Nobody. Nothing changes the list after it is built, so
 * pointers from the lookups stay valid while the program runs.
 */
#include "peers/pocketbase/pb_collections.h"

namespace korvel::peers::pb {

namespace {

FieldDef field(std::string name, FieldType type, bool required = false, bool hidden = false) {
  FieldDef f;
  f.name = std::move(name);
  f.type = type;
  f.required = required;
  f.hidden = hidden;
  return f;
}
FieldDef text(std::string name, bool required = false) { return field(std::move(name), FieldType::Text, required); }
FieldDef json(std::string name) { return field(std::move(name), FieldType::Json); }
FieldDef number(std::string name, bool onlyInt = false) {
  FieldDef f = field(std::move(name), FieldType::Number);
  f.onlyInt = onlyInt;
  return f;
}
// required and cascade together decide what happens when the target is deleted: a cascading
// relation takes this record along, a required one without cascade blocks the delete, and an
// optional one without cascade is cleared.
FieldDef relation(std::string name, std::string to, bool required, bool cascade) {
  FieldDef f = field(std::move(name), FieldType::Relation, required);
  f.relationTo = std::move(to);
  f.cascadeDelete = cascade;
  return f;
}
FieldDef avatar() {
  FieldDef f = field("avatar", FieldType::File);
  f.mimeTypes = {"image/jpeg", "image/png", "image/svg+xml", "image/gif", "image/webp"};
  f.maxSize = kAvatarMaxSize;
  return f;
}
FieldDef autodate(std::string name) { return field(std::move(name), FieldType::AutoDate); }

CollectionDef collection(std::string id, std::string name, bool auth = false, std::string idPattern = kDefaultIdPattern) {
  CollectionDef c;
  c.id = std::move(id);
  c.name = std::move(name);
  c.auth = auth;
  c.idPattern = std::move(idPattern);
  return c;
}

std::vector<CollectionDef> build() {
  std::vector<CollectionDef> out;

  CollectionDef users = collection("_pb_users_auth_", "users", true, kDefaultIdPattern);
  // password and tokenKey are hidden: the public view leaves them out, filter and sort paths may
  // not name them, and the general field loop for writes passes over them, so the account part of
  // that code sets them.
  users.fields = {
      field("password", FieldType::Password, true, true),
      field("tokenKey", FieldType::Text, true, true),
      // Filled by the server when a create leaves it out; a sign-in may name it instead of the e-mail.
      text("username", true),
      field("email", FieldType::Email, true),
      field("emailVisibility", FieldType::Bool),
      field("verified", FieldType::Bool),
      text("name"),
      avatar(),
      json("config"),
      autodate("created"),
      autodate("updated"),
  };
  // Self compares the record's own id with the signed-in user, so a list of users yields at most
  // the caller's own record. Create has to be open, because someone signing up has no account yet.
  users.list = users.view = users.update = users.remove = Access::Self;
  users.create = Access::Anyone;
  out.push_back(std::move(users));

  CollectionDef types = collection("pbc_2000000001", "connection_type", false, kDefaultIdPattern);
  types.fields = {text("title"), text("icon"), text("type", true), autodate("created"), autodate("updated")};
  // Create, update and remove stay Nobody, so those requests are answered with 403. The store's
  // insert, patch and erase check no rule and can still write these records.
  types.list = types.view = Access::SignedIn;
  out.push_back(std::move(types));

  CollectionDef connection = collection("pbc_2000000002", "connection", false, kDefaultIdPattern);
  // Deleting a user takes the connections along, and through them their libraries. The type
  // relation is required but does not cascade, so a connection type cannot be deleted while a
  // connection that stays refers to it.
  connection.fields = {
      text("title"),
      relation("type", "connection_type", true, false),
      json("config"),
      relation("user", "users", true, true),
      autodate("created"),
      autodate("updated"),
  };
  connection.list = connection.view = connection.create = connection.update = connection.remove = Access::Owner;
  out.push_back(std::move(connection));

  CollectionDef library = collection("pbc_2000000003", "library", false, kDefaultIdPattern);
  library.fields = {
      text("title"),
      text("icon"),
      json("types"),
      json("config"),
      // A library lives and dies with its connection.
      relation("connection", "connection", true, true),
      relation("user", "users", true, true),
      number("order"),
      // Filled by the server from the connection's type; clients never write it.
      text("connectionType"),
      autodate("created"),
      autodate("updated"),
  };
  library.list = library.view = library.create = library.update = library.remove = Access::Owner;
  out.push_back(std::move(library));

  // Ids are the client's 40-hex progress keys; "updated" is the client's own change time.
  CollectionDef history = collection("pbc_2000000004", "watch_history", false, "^([a-z0-9]{15}|[a-f0-9]{40})$");
  // progress refuses 12.5 while duration accepts it. As updated is a Date and not an AutoDate
  // here, the store does not stamp it when a record is updated.
  history.fields = {
      text("originalId"),
      number("progress", true),
      number("duration"),
      text("season"),
      text("episode"),
      relation("user", "users", true, true),
      field("updated", FieldType::Date),
      autodate("created"),
  };
  history.list = history.view = history.create = history.update = history.remove = Access::Owner;
  out.push_back(std::move(history));

  CollectionDef actions = collection("pbc_2000000005", "ai_action", false, kDefaultIdPattern);
  actions.fields = {text("title"), text("description"), autodate("created"), autodate("updated")};
  actions.list = actions.view = Access::SignedIn;
  out.push_back(std::move(actions));

  CollectionDef saved = collection("pbc_2000000006", "saved_responses", false, kDefaultIdPattern);
  saved.fields = {
      text("content"),
      text("file_name"),
      relation("user", "users", true, true),
      autodate("created"),
      autodate("updated"),
  };
  saved.list = saved.view = saved.create = saved.update = saved.remove = Access::Owner;
  out.push_back(std::move(saved));

  return out;
}

}  // namespace

// The match is exact and case-sensitive. "id" is not among the declared fields, so asking for it
// gives nullptr and callers must handle the id themselves.
const FieldDef* CollectionDef::field(std::string_view fieldName) const {
  for (const auto& f : fields)
    if (f.name == fieldName) return &f;
  return nullptr;
}

const std::vector<CollectionDef>& collections() {
  static const std::vector<CollectionDef> all = build();
  return all;
}

const CollectionDef* findCollection(std::string_view nameOrId) {
  for (const auto& c : collections())
    if (c.name == nameOrId || c.id == nameOrId) return &c;
  return nullptr;
}

}  // namespace korvel::peers::pb
