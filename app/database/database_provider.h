#pragma once
// Holds the one local database for the whole run; it is never closed while the program runs.
#include <memory>
#include <string>

#include "app/database/app_database.h"

namespace korvel {

class DatabaseProvider {
 public:
  explicit DatabaseProvider(std::string path = AppDatabase::defaultPath())
      : database(std::make_shared<AppDatabase>(std::move(path))) {}

  const std::shared_ptr<AppDatabase> database;
};

}  // namespace korvel
