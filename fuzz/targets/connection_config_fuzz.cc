#include "app/engine/connection.h"
#include "app/features/connection/types/stremio_config.h"
#include "fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return korvel::fuzz::readDocument(data, size, [](const korvel::Json& doc) {
    // A connection record, then its config as the service factory decodes it.
    auto connection = korvel::Connection::fromJson(doc);
    korvel::OrderedJson out = connection.toJson();
    out["config"] = korvel::StremioConfig::fromJson(connection.config).toJson();
    return out;
  });
}
