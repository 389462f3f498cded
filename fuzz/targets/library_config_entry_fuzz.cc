// One element of a library's config is JSON text inside JSON text; both layers come from outside.
#include "app/features/connection/types/internal_manifest_item_config.h"
#include "fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    (void)korvel::InternalManifestItemConfig::fromText(text);
  } catch (const korvel::FormatError&) {
  }
  return korvel::fuzz::readDocument(data, size, [](const korvel::Json& doc) {
    // The whole config: a list of such texts.
    korvel::OrderedJson out = korvel::OrderedJson::array();
    for (const auto& entry : korvel::readLibraryCatalogEntries(doc)) out.push_back(entry.toJson().dump());
    return out;
  });
}
