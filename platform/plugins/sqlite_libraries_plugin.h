#pragma once
#include "platform/embed/plugin_registrar.h"

namespace korvel::plugins {

inline constexpr const char* kSqliteLibrariesPlugin = "SqliteLibrariesPlugin";
inline constexpr const char* kSqliteLibrariesChannel = "korvel/sqlite_libraries";

// "initialize" → {"version", "versionNumber", "sourceId", "threadSafe"} of the SQLite in use.
void registerSqliteLibrariesPlugin(embed::PluginRegistrar& registrar);

}  // namespace korvel::plugins
