/*
 * Stores secrets by key behind one interface, either as items of the Secret Service or as files in
 * a directory. makeSecretStore picks the form once, after a real lookup has shown that the service
 * works; nothing is moved between the two, so a secret kept in one is not found through the other.
 * The blocking calls of the store operations run on a worker, with copies of the strings they use.
 * Failed writes surface as std::runtime_error in both forms, but a failed lookup throws only in
 * the Secret Service form.
 */
#include "platform/storage/secret_store.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <libsecret/secret.h>

#include <cstdlib>

#include "platform/core/async.h"

namespace korvel {

// libsecret keeps the schema's name by pointer: the strings live as long as the schema.
struct LibsecretStore::Schema {
  // The pointer is taken from the member `name`, not from the parameter, which dies with the
  // constructor. Copying or moving a Schema would leave `schema.name` pointing into the source
  // object, so it is built in place and shared by pointer.
  explicit Schema(SecretSchemaName n) : name(std::move(n)) {
    schema.name = name.schema.c_str();
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"app", SECRET_SCHEMA_ATTRIBUTE_STRING};
    // The null name ends the attribute list.
    schema.attributes[2] = {nullptr, SecretSchemaAttributeType(0)};
  }
  const SecretSchema* get() const { return &schema; }
  const char* tag() const { return name.appTag.c_str(); }
  SecretSchemaName name;
  SecretSchema schema{};
};

namespace {

// Takes ownership of `err` and frees it, so the caller must not touch its pointer afterwards. Null
// gives "unknown error".
std::string errorText(GError* err) {
  std::string msg = err ? err->message : "unknown error";
  g_clear_error(&err);
  return msg;
}
}  // namespace

std::string FileSecretStore::fileFor(const std::string& key) const {
  // Keys are ours, but keep them to one harmless path component anyway.
  gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA1, key.c_str(), -1);
  // The name is "secret-" and 40 hex digits, 47 characters, and the same key gives the same name
  // each time. clearAll and removeTemporaryCopies recognise files by this shape, so change all
  // three together; stored secrets would no longer be found under a new scheme.
  gchar* p = g_build_filename(_dir.c_str(), (std::string("secret-") + digest).c_str(), nullptr);
  std::string out = p;
  g_free(p);
  g_free(digest);
  return out;
}

Task<std::optional<std::string>> FileSecretStore::lookup(std::string key) {
  std::string file = fileFor(key);
  co_return co_await runOnWorker([file]() -> std::optional<std::string> {
    gchar* text = nullptr;
    gsize len = 0;
    // A file that exists but cannot be read looks the same to the caller as a key that was never
    // stored.
    if (!g_file_get_contents(file.c_str(), &text, &len, nullptr)) return std::nullopt;
    std::string out(text, len);
    g_free(text);
    return out;
  });
}

Task<void> FileSecretStore::store(std::string key, std::string secret) {
  std::string file = fileFor(key), dir = _dir;
  co_await runOnWorker([file, dir, secret] {
    g_mkdir_with_parents(dir.c_str(), 0700);
    GError* err = nullptr;
    if (!g_file_set_contents_full(file.c_str(), secret.data(), gssize(secret.size()), G_FILE_SET_CONTENTS_CONSISTENT, 0600,
                                  &err))
      throw std::runtime_error("Unable to store secret: " + errorText(err));
  });
}

Task<void> FileSecretStore::clearAll() {
  std::string dir = _dir;
  co_await runOnWorker([dir] {
    GDir* d = g_dir_open(dir.c_str(), 0, nullptr);
    // The directory is first made by store(), so its absence means there is nothing to clear.
    if (!d) return;
    while (const gchar* name = g_dir_read_name(d)) {
      // The prefix alone decides, so temporary copies go as well as finished secrets.
      if (g_str_has_prefix(name, "secret-")) {
        gchar* p = g_build_filename(dir.c_str(), name, nullptr);
        ::g_remove(p);
        g_free(p);
      }
    }
    g_dir_close(d);
  });
}

Task<void> FileSecretStore::removeTemporaryCopies() {
  std::string dir = _dir;
  co_await runOnWorker([dir] {
    GDir* d = g_dir_open(dir.c_str(), 0, nullptr);
    if (!d) return;
    // "secret-<40 hex>.XXXXXX": the temporary copy of an atomic replace cut short.
    constexpr size_t kName = 7 + 40;
    while (const gchar* name = g_dir_read_name(d)) {
      std::string n = name;
      // A temporary copy has 47 + 7 = 54 characters with the dot at index 47. A finished secret
      // has 47, so the length test already spares it.
      if (n.size() != kName + 7 || n.rfind("secret-", 0) != 0 || n[kName] != '.') continue;
      gchar* p = g_build_filename(dir.c_str(), name, nullptr);
      ::g_remove(p);
      g_free(p);
    }
    g_dir_close(d);
  });
}

LibsecretStore::LibsecretStore(SecretSchemaName name) : _schema(std::make_shared<const Schema>(std::move(name))) {}
LibsecretStore::~LibsecretStore() = default;

// Runs synchronously on the calling thread, unlike the store operations.
bool LibsecretStore::available(const SecretSchemaName& name) {
  Schema s(name);
  GError* err = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &err);
  if (!service) {
    g_clear_error(&err);
    return false;
  }
  // A bus without a running keyring daemon answers here but fails on first use; probe it.
  gchar* probe = secret_password_lookup_sync(s.get(), nullptr, &err, "key", "probe", "app", s.tag(), nullptr);
  // A missing probe item gives null without an error, so the verdict rests on `err` and not on the
  // value returned.
  bool ok = err == nullptr;
  g_clear_error(&err);
  secret_password_free(probe);
  g_object_unref(service);
  return ok;
}

Task<std::optional<std::string>> LibsecretStore::lookup(std::string key) {
  // The job shares ownership of the schema, so it stays valid even if the store is destroyed
  // before the worker is done.
  co_return co_await runOnWorker([key, s = _schema]() -> std::optional<std::string> {
    GError* err = nullptr;
    gchar* v = secret_password_lookup_sync(s->get(), nullptr, &err, "key", key.c_str(), "app", s->tag(), nullptr);
    if (err) throw std::runtime_error("Secret Service: " + errorText(err));
    // Null without an error means that no item matches.
    if (!v) return std::nullopt;
    std::string out = v;
    secret_password_free(v);
    return out;
  });
}

Task<void> LibsecretStore::store(std::string key, std::string secret) {
  co_await runOnWorker([key, secret, s = _schema] {
    GError* err = nullptr;
    secret_password_store_sync(s->get(), SECRET_COLLECTION_DEFAULT, s->name.label.c_str(), secret.c_str(), nullptr, &err, "key",
                               key.c_str(), "app", s->tag(), nullptr);
    if (err) throw std::runtime_error("Secret Service: " + errorText(err));
  });
}

Task<void> LibsecretStore::clearAll() {
  co_await runOnWorker([s = _schema] {
    GError* err = nullptr;
    // Leaving out "key" makes the search match each item with this app tag. Only `err` is checked,
    // so finding nothing to remove is not a failure.
    secret_password_clear_sync(s->get(), nullptr, &err, "app", s->tag(), nullptr);
    if (err) throw std::runtime_error("Secret Service: " + errorText(err));
  });
}

std::shared_ptr<SecretStore> makeSecretStore(const std::string& fallbackDir, const SecretSchemaName& name) {
  const char* force = std::getenv("KORVEL_SECRET_STORE");
  bool fileOnly = force && std::string(force) == "file";
  // The tests run from cheap to costly: without a session bus address the service is not contacted
  // at all. Values of the variable other than "file" change nothing.
  if (!fileOnly && std::getenv("DBUS_SESSION_BUS_ADDRESS") && LibsecretStore::available(name))
    return std::make_shared<LibsecretStore>(name);
  return std::make_shared<FileSecretStore>(fallbackDir);
}

}  // namespace korvel
