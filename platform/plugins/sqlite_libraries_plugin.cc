/*
 * Initialises the SQLite library on request and reports which build of it is in use.
 */
#include "platform/plugins/sqlite_libraries_plugin.h"

#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace korvel::plugins {

void registerSqliteLibrariesPlugin(embed::PluginRegistrar& registrar) {
  registrar.channel(kSqliteLibrariesChannel)
      .setHandler([](const std::string& method, const nlohmann::json&) -> Task<nlohmann::json> {
        if (method != "initialize") throw embed::MethodNotImplemented(method);
        // After a first success this call does nothing more, so the request can be repeated.
        int rc = sqlite3_initialize();
        if (rc != SQLITE_OK)
          throw std::runtime_error(std::string("sqlite3_initialize failed: ") + sqlite3_errstr(rc));
        // sqlite3_threadsafe tells how the library was compiled: 0 gives false, while 1 and 2 both
        // give true.
        co_return nlohmann::json{{"version", sqlite3_libversion()},
                                 {"versionNumber", sqlite3_libversion_number()},
                                 {"sourceId", sqlite3_sourceid()},
                                 {"threadSafe", sqlite3_threadsafe() != 0}};
      });
}

}  // namespace korvel::plugins
