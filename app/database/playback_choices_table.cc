/*
 * Stores one row of playback choices per key and reads it back, each query running as a job on the
 * SqlWorker it was given. Callers pass a key already shortened by playbackChoicesKey, since the
 * queries use it unchanged. Optional choices travel as SQL NULL in both directions, so "never
 * chosen" survives a round trip.
 */
#include "app/database/playback_choices_table.h"

#include <ctime>

#include "platform/sql/sql_worker.h"

namespace korvel {

// "tt1:2:5" gives "tt1". Without a colon, find returns npos and substr keeps the whole id.
std::string playbackChoicesKey(const std::string& itemId) { return itemId.substr(0, itemId.find(':')); }

std::string PlaybackChoicesTable::createStatement() {
  return "CREATE TABLE IF NOT EXISTS playback_choices_table ("
         "item_id TEXT NOT NULL, "
         "audio_language TEXT NULL, "
         "subtitle_language TEXT NULL, "
         "speed REAL NULL, "
         "subtitle_delay REAL NOT NULL DEFAULT 0.0, "
         "audio_delay REAL NOT NULL DEFAULT 0.0, "
         "updated_at INTEGER NOT NULL, "
         "PRIMARY KEY (item_id))";
}

namespace {
SqlValue text(const std::optional<std::string>& v) { return v ? SqlValue(*v) : SqlValue(nullptr); }
}  // namespace

Task<std::optional<PlaybackChoices>> PlaybackChoicesQueries::get(std::string key) {
  return _worker.run([key = std::move(key)](SqliteConnection& db) -> std::optional<PlaybackChoices> {
    // The cached statement is shared by later calls, so it is reset below once the row has been
    // copied out.
    SqliteStatement& s = db.cached(
        "SELECT audio_language, subtitle_language, speed, subtitle_delay, audio_delay FROM playback_choices_table "
        "WHERE item_id = ?");
    s.bind(1, key);
    std::optional<PlaybackChoices> out;
    if (s.step()) {
      PlaybackChoices c;
      c.audioLanguage = s.optionalText(0);
      c.subtitleLanguage = s.optionalText(1);
      // real() alone could not tell an unset speed from a number. The two delays need no such
      // check because their columns are NOT NULL.
      if (!s.isNull(2)) c.speed = s.real(2);
      c.subtitleDelay = s.real(3);
      c.audioDelay = s.real(4);
      out = c;
    }
    s.reset();
    return out;
  });
}

Task<void> PlaybackChoicesQueries::save(std::string key, PlaybackChoices c) {
  return _worker.run([key = std::move(key), c](SqliteConnection& db) {
    // A clash on item_id overwrites every other column, so a choice left empty in `c` erases the
    // stored one. Callers pass the full set, not just what changed.
    SqliteStatement& s = db.cached(
        "INSERT INTO playback_choices_table (item_id, audio_language, subtitle_language, speed, subtitle_delay, "
        "audio_delay, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT(item_id) DO UPDATE SET "
        "audio_language = excluded.audio_language, subtitle_language = excluded.subtitle_language, "
        "speed = excluded.speed, subtitle_delay = excluded.subtitle_delay, audio_delay = excluded.audio_delay, "
        "updated_at = excluded.updated_at");
    // The order must match the column list of the INSERT.
    s.bindAll({key, text(c.audioLanguage), text(c.subtitleLanguage), c.speed ? SqlValue(*c.speed) : SqlValue(nullptr),
               c.subtitleDelay, c.audioDelay, int64_t(std::time(nullptr))});
    s.run();
  });
}

Task<void> PlaybackChoicesQueries::clear() {
  return _worker.run([](SqliteConnection& db) { db.cached("DELETE FROM playback_choices_table").run(); });
}

}  // namespace korvel
