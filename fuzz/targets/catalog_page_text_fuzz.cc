// The catalog page read straight from the text must accept exactly what the tree reader accepts,
// and give the same records. The lines about left-out elements may differ in order (a tree
// holds its keys sorted) and where a key repeats, so they are not compared.
#include <cstdlib>

#include "app/features/connection/types/strmio_meta.h"
#include "fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<korvel::StrmioMeta> fromTree, fromText;
  try {
    fromTree = korvel::StrmioMeta::fromJson(korvel::parseJsonDocument(text));
  } catch (const korvel::FormatError&) {
  }
  try {
    fromText = korvel::StrmioMeta::fromText(text);
  } catch (const korvel::FormatError&) {
  }
  if (fromTree.has_value() != fromText.has_value()) std::abort();
  if (fromTree) {
    fromTree->leftOut.clear();
    fromText->leftOut.clear();
    if (!(*fromTree == *fromText)) std::abort();
  }
  return 0;
}
