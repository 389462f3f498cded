/*
 * Reads fuzzed JSON as a manifest and rewrites it, so readDocument can check that it reads back.
 */
#include "app/features/connection/types/stremio_manifest.h"
#include "fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return korvel::fuzz::readDocument(data, size, [](const korvel::Json& doc) {
    return korvel::StremioManifest::fromJson(doc).toJson();
  });
}
