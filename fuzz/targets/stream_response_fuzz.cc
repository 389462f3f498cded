/*
 * Reads fuzzed JSON as a stream response, then rewrites it for readDocument's second read.
 */
#include "app/features/connection/types/video_stream.h"
#include "fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return korvel::fuzz::readDocument(data, size, [](const korvel::Json& doc) {
    return korvel::StreamResponse::fromJson(doc).toJson();
  });
}
