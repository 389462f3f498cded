// A backend "watch_history" record as the import reads it: a record or a FormatError, and a read
// record's values fit the local store (its time writes and reads back to the same second).
#include <cstdlib>

#include "app/features/watch_history/watch_history_server_record.h"
#include "app/features/watch_history/watch_history_time.h"
#include "fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    auto record = korvel::WatchHistoryServerRecord::fromJson(korvel::parseJsonDocument(text));
    auto seconds = korvel::toDbSeconds(record.updated);
    auto again = korvel::parseIsoTime(korvel::serverTimeText(record.updated));
    if (!again || korvel::toDbSeconds(*again) != seconds) std::abort();
  } catch (const korvel::FormatError&) {
  }
  return 0;
}
