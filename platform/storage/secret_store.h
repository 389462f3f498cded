#pragma once
// Secrets (the session token) live in the Secret Service; where none answers, in a file readable
// only by the user.
#include <memory>
#include <optional>
#include <string>

#include "platform/core/task.h"

namespace korvel {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual Task<std::optional<std::string>> lookup(std::string key) = 0;
  virtual Task<void> store(std::string key, std::string secret) = 0;
  virtual Task<void> clearAll() = 0;
  // Removes what a killed write left behind (nothing for stores that write no files).
  virtual Task<void> removeTemporaryCopies() { co_return; }
};

// A directory of 0600 files, one per key.
class FileSecretStore : public SecretStore {
 public:
  explicit FileSecretStore(std::string dir) : _dir(std::move(dir)) {}
  Task<std::optional<std::string>> lookup(std::string key) override;
  Task<void> store(std::string key, std::string secret) override;
  Task<void> clearAll() override;
  Task<void> removeTemporaryCopies() override;

 private:
  std::string fileFor(const std::string& key) const;
  std::string _dir;
};

// Which items of the Secret Service are ours: the schema they are stored under and the value of
// their "app" attribute (clearAll removes every item with it), and the label a keyring shows.
struct SecretSchemaName {
  std::string schema;
  std::string appTag;
  std::string label;
};

// libsecret's default collection, items under the given schema.
class LibsecretStore : public SecretStore {
 public:
  explicit LibsecretStore(SecretSchemaName name);
  ~LibsecretStore() override;
  Task<std::optional<std::string>> lookup(std::string key) override;
  Task<void> store(std::string key, std::string secret) override;
  Task<void> clearAll() override;
  // Whether a Secret Service answers on the session bus.
  static bool available(const SecretSchemaName& name);

 private:
  struct Schema;
  std::shared_ptr<const Schema> _schema;
};

// The Secret Service when one answers; otherwise files under `fallbackDir`. KORVEL_SECRET_STORE=file
// forces the file form.
std::shared_ptr<SecretStore> makeSecretStore(const std::string& fallbackDir, const SecretSchemaName& name);

}  // namespace korvel
