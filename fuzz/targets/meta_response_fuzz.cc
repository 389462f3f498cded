#include "app/features/connection/types/strmio_meta.h"
#include "fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return korvel::fuzz::readDocument(data, size, [](const korvel::Json& doc) {
    auto response = korvel::StreamMetaResponse::fromJson(doc);
    (void)response.meta.imdbRating();
    (void)response.meta.releaseInfo();
    return response.toJson();
  });
}
