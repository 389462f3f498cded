/*
 * Reads a user record from JSON into a profile and derives what the screens show from it: the
 * avatar's address and the button title. Only the id is required; the other fields fall back to
 * empty. A separate helper names the MIME type of raw bytes.
 */
#include "app/features/settings/user_profile.h"

#include <gio/gio.h>

#include "platform/json/format_error.h"

namespace korvel {

namespace {

std::string stringOr(const nlohmann::json& record, const char* key) {
  // The key is checked before indexing because operator[] on a const JSON object must not be given
  // a missing key.
  if (!record.is_object() || !record.contains(key) || !record[key].is_string()) return "";
  return record[key].get<std::string>();
}

}  // namespace

UserProfile UserProfile::fromRecord(const nlohmann::json& record) {
  if (!record.is_object() || !record.contains("id") || !record["id"].is_string())
    throw FormatError("\"id\": expected a string");
  UserProfile p;
  p.id = record["id"].get<std::string>();
  p.name = stringOr(record, "name");
  p.email = stringOr(record, "email");
  std::string avatar = stringOr(record, "avatar");
  // An empty file name counts as no avatar, so avatarUrl() needs to test only the optional.
  if (!avatar.empty()) p.avatar = avatar;
  return p;
}

std::string UserProfile::avatarUrl(const std::string& baseUrl, const std::string& thumb) const {
  if (!avatar) return "";
  gchar* id = g_uri_escape_string(this->id.c_str(), nullptr, FALSE);
  // Escaping keeps the name a single path segment: "my pic.png" becomes "my%20pic.png".
  gchar* file = g_uri_escape_string(avatar->c_str(), nullptr, FALSE);
  std::string url = baseUrl + "/api/files/users/" + id + "/" + file;
  if (!thumb.empty()) url += "?thumb=" + thumb;
  g_free(id);
  g_free(file);
  return url;
}

std::string profileButtonTitle(const nlohmann::json& record) {
  return stringOr(record, "name") + " (" + stringOr(record, "email") + ")";
}

const std::vector<std::string>& avatarMimeTypes() {
  static const std::vector<std::string> types = {"image/jpeg", "image/png", "image/svg+xml", "image/gif", "image/webp"};
  return types;
}

std::string sniffedContentType(const std::string& bytes) {
  gboolean uncertain = FALSE;
  // With no file name given, the guess rests on the bytes alone. Both returned strings are owned
  // here and freed below.
  gchar* guessed = g_content_type_guess(nullptr, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &uncertain);
  gchar* mime = guessed ? g_content_type_get_mime_type(guessed) : nullptr;
  std::string out = mime ? mime : "application/octet-stream";
  g_free(mime);
  g_free(guessed);
  return out;
}

}  // namespace korvel
