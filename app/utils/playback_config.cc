/*
 * Converts playback settings between the user record's JSON and PlaybackConfig. Reading goes from
 * the record to its "config" object, then to "playback", and fromJson() fills a
 * default-constructed config with the values it finds. A missing level gives defaults, while a
 * setting of the wrong type throws. Writing goes through mergePlaybackConfig(), which returns a
 * whole new config and leaves its input alone.
 */
#include "app/utils/playback_config.h"

#include <stdexcept>

#include "platform/backend/auth_store.h"
#include "platform/core/log.h"
#include "platform/json/format_error.h"

namespace korvel {

using nlohmann::json;

namespace {

std::string typeName(const json& v) { return v.type_name(); }

[[noreturn]] void wrongType(const char* key, const char* expected, const json& got) {
  throw FormatError(std::string("\"") + key + "\": expected " + expected + ", got " + typeName(got) + " " + got.dump());
}

// Treats an explicit null like an absent key, so in both cases the caller keeps its default.
const json* present(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

void readBool(const json& o, const char* key, bool& out) {
  if (auto* v = present(o, key)) {
    if (!v->is_boolean()) wrongType(key, "a boolean", *v);
    out = v->get<bool>();
  }
}

void readText(const json& o, const char* key, std::string& out) {
  if (auto* v = present(o, key)) {
    if (!v->is_string()) wrongType(key, "a string", *v);
    out = v->get<std::string>();
  }
}

}  // namespace

PlaybackConfig PlaybackConfig::fromJson(const json& playback) {
  PlaybackConfig c;
  if (!playback.is_object()) return c;
  readBool(playback, "autoPlay", c.autoPlay);
  if (auto* v = present(playback, "playbackSpeed")) {
    if (!v->is_number()) wrongType("playbackSpeed", "a number", *v);
    c.playbackSpeed = v->get<double>();
  }
  readText(playback, "defaultAudioTrack", c.defaultAudioTrack);
  readText(playback, "defaultSubtitleTrack", c.defaultSubtitleTrack);
  readBool(playback, "disableSubtitle", c.disableSubtitle);
  readBool(playback, "externalPlayer", c.externalPlayer);
  if (auto* v = present(playback, "externalPlayerId")) {
    if (!v->is_object()) wrongType("externalPlayerId", "an object", *v);
    // An object that is present but empty still sets the map, which differs from leaving
    // externalPlayerId unset. A null entry is kept as a system without a chosen id.
    std::map<std::string, std::optional<std::string>> players;
    for (auto it = v->begin(); it != v->end(); ++it) {
      if (it->is_null()) players[it.key()] = std::nullopt;
      else if (it->is_string()) players[it.key()] = it->get<std::string>();
      else wrongType("externalPlayerId", "string or null values", *it);
    }
    c.externalPlayerId = std::move(players);
  }
  return c;
}

nlohmann::ordered_json PlaybackConfig::toJson() const {
  nlohmann::ordered_json players = nlohmann::ordered_json::object();
  // An unset map is written as {}, and an entry without an id as null.
  if (externalPlayerId)
    for (const auto& [os, id] : *externalPlayerId) players[os] = id ? nlohmann::ordered_json(*id) : nullptr;
  nlohmann::ordered_json out;
  out["autoPlay"] = autoPlay;
  out["playbackSpeed"] = playbackSpeed;
  out["defaultAudioTrack"] = defaultAudioTrack;
  out["defaultSubtitleTrack"] = defaultSubtitleTrack;
  out["externalPlayer"] = externalPlayer;
  out["externalPlayerId"] = players;
  out["disableSubtitle"] = disableSubtitle;
  return out;
}

json userConfigOf(const json& userRecord) {
  if (userRecord.is_object()) {
    auto it = userRecord.find("config");
    if (it != userRecord.end() && it->is_object()) return *it;
  }
  return json::object();
}

PlaybackConfig getPlaybackConfig(const json& userRecord) {
  // An absent or empty record means nobody is signed in and throws; a record without "config" or
  // "playback" is fine and gives defaults.
  if (!userRecord.is_object() || userRecord.empty()) throw std::runtime_error("User not authenticated");
  json config = userConfigOf(userRecord);
  auto it = config.find("playback");
  return PlaybackConfig::fromJson(it != config.end() && it->is_object() ? *it : json::object());
}

PlaybackConfig getPlaybackConfig(const AuthStore& session) { return getPlaybackConfig(session.record()); }

// The fallback is all or nothing: one unreadable value also drops the stored settings that did
// parse.
PlaybackConfig playbackConfigOrDefaults(const AuthStore& session) {
  try {
    return getPlaybackConfig(session);
  } catch (const std::exception& e) {
    log(std::string("Playback settings unreadable, playing with the defaults: ") + e.what());
    return PlaybackConfig{};
  }
}

// Starts from the stored config so that its other keys survive, while "playback" is replaced as a
// whole. `config.externalPlayerId` is ignored: the map is the stored one with the entry for
// `osName` changed. Stored {"ios": "vlc"} with "linux" and "a.desktop" gives {"ios": "vlc",
// "linux": "a.desktop"}.
json mergePlaybackConfig(const json& freshConfig, const PlaybackConfig& config, const std::string& osName,
                         const std::optional<std::string>& chosenId) {
  json out = freshConfig.is_object() ? freshConfig : json::object();
  std::map<std::string, std::optional<std::string>> players;
  auto playback = out.find("playback");
  if (playback != out.end() && playback->is_object()) {
    auto stored = playback->find("externalPlayerId");
    if (stored != playback->end() && stored->is_object())
      for (auto it = stored->begin(); it != stored->end(); ++it)
        players[it.key()] = it->is_string() ? std::optional<std::string>(it->get<std::string>()) : std::nullopt;
  }
  players[osName] = chosenId;
  PlaybackConfig written = config;
  written.externalPlayerId = std::move(players);
  // toJson() returns ordered_json, a different type from json; dumping and parsing converts it.
  out["playback"] = json::parse(written.toJson().dump());
  return out;
}

}  // namespace korvel
