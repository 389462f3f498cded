#pragma once
// The contract every document reader keeps under any input: it gives a value or a FormatError —
// never a crash, a hang or another exception — and what its writer gives back reads again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/json/format_error.h"
#include "platform/json/json_document.h"
#include "platform/json/json_fields.h"

namespace korvel::fuzz {

template <typename Read>
int readDocument(const uint8_t* data, size_t size, Read read) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  OrderedJson written;
  try {
    written = read(parseJsonDocument(text));
  } catch (const FormatError&) {
    return 0;
  }
  try {
    read(Json::parse(written.dump()));
  } catch (const FormatError&) {
    std::abort();  // a record its own writer produced must read back
  }
  return 0;
}

}  // namespace korvel::fuzz
