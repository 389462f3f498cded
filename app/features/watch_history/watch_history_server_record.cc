/*
 * Turns one backend record into typed fields, checking them in turn and failing at the first that
 * does not fit, so the caller gets a complete record or none.
 */
#include "app/features/watch_history/watch_history_server_record.h"

#include <cmath>

#include "app/features/watch_history/watch_history_time.h"
#include "platform/json/json_fields.h"

namespace korvel {

WatchHistoryServerRecord WatchHistoryServerRecord::fromJson(const nlohmann::json& record) {
  using namespace jsonread;
  asObject(record, "watch_history record");
  WatchHistoryServerRecord out;
  out.id = requiredText(record, "id");
  out.originalId = requiredText(record, "originalId");
  out.season = optionalText(record, "season");
  out.episode = optionalText(record, "episode");
  // Looked up by hand so that an absent progress is reported as missing before its kind is
  // examined.
  const Json* progress = find(record, "progress");
  if (!progress) failMissing("progress");
  // A real is taken only when it is whole; requiredWhole range-checks before converting.
  if (progress->is_number_float() && std::trunc(progress->get<double>()) != progress->get<double>())
    failKind("progress", "a whole number", *progress);
  out.progress = requiredWhole(record, "progress");
  auto duration = optionalReal(record, "duration");
  // Only an absent value fails here; 0 passes.
  if (!duration) failMissing("duration");
  out.duration = *duration;
  const Json* updated = find(record, "updated");
  if (!updated) failMissing("updated");
  // Must come before get_ref, which would throw the JSON library's own type error on a value that
  // is not a string.
  if (!updated->is_string()) failKind("updated", "a date-time text", *updated);
  auto when = parseIsoTime(updated->get_ref<const std::string&>());
  // Text that does not parse fails the record, so updated is never left unset.
  if (!when) failKind("updated", "an ISO 8601 date-time within the clock's range", *updated);
  out.updated = *when;
  return out;
}

}  // namespace korvel
