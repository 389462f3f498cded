/*
 * Reads fuzzed JSON as a catalog page, calls two getters on each meta, and returns the rewritten
 * page for readDocument's second read.
 */
#include "app/features/connection/types/strmio_meta.h"
#include "fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return korvel::fuzz::readDocument(data, size, [](const korvel::Json& doc) {
    auto page = korvel::StrmioMeta::fromJson(doc);
    if (page.metas)
      for (const auto& meta : *page.metas) {
        (void)meta.imdbRating();
        (void)meta.releaseInfo();
      }
    return page.toJson();
  });
}
