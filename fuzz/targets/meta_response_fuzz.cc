#include <cstdlib>

#include "app/features/connection/types/strmio_meta.h"
#include "fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Read straight from the text, the answer must be what the tree reader makes of it (the lines
  // about left-out elements aside: their order follows the text).
  std::optional<korvel::StreamMetaResponse> fromText;
  try {
    fromText = korvel::StreamMetaResponse::fromText(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const korvel::FormatError&) {
  }
  bool fromTree = false;
  int result = korvel::fuzz::readDocument(data, size, [&](const korvel::Json& doc) {
    auto response = korvel::StreamMetaResponse::fromJson(doc);
    (void)response.meta.imdbRating();
    (void)response.meta.releaseInfo();
    if (!fromTree) {
      fromTree = true;
      if (!fromText || !(fromText->meta == response.meta)) std::abort();
    }
    return response.toJson();
  });
  if (fromText && !fromTree) std::abort();
  return result;
}
