#include "app/features/settings/profile_state.h"

#include <gio/gio.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "app/features/auth/text_rules.h"
#include "platform/backend/failure_message.h"
#include "platform/core/async.h"
#include "platform/core/log.h"

namespace korvel {

namespace {

std::string userId(PocketBaseClient& pb) { return recordString(pb.authStore().record(), "id"); }

// The picked file's size without reading it; throws when it cannot be read at all.
uint64_t fileSize(const std::string& path) {
  // The GFile, the info and the error are all owned here and must be released on both paths. The
  // GFile can go straight after the query, since the info does not depend on it.
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_SIZE, G_FILE_QUERY_INFO_NONE, nullptr, &error);
  g_object_unref(file);
  if (!info) {
    std::string message = error ? error->message : "cannot read " + path;
    if (error) g_error_free(error);
    throw std::runtime_error(message);
  }
  uint64_t size = uint64_t(g_file_info_get_size(info));
  g_object_unref(info);
  return size;
}

// Runs on a worker thread, so it works on its arguments alone and touches no state of the screen.
std::string readWhole(const std::string& path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::string bytes;
  // One byte more than allowed makes an oversized file detectable without reading it all: with a
  // limit of 10, a 10 byte file yields 10 and passes, while a longer one yields 11 and is refused.
  bytes.resize(limit + 1);
  in.read(bytes.data(), std::streamsize(bytes.size()));
  bytes.resize(size_t(in.gcount()));
  // The file may have grown since its size was checked.
  if (bytes.size() > limit) throw std::runtime_error("The maximum allowed file size is " + std::to_string(limit) + " bytes.");
  return bytes;
}

std::string baseName(const std::string& path) {
  gchar* b = g_path_get_basename(path.c_str());
  // Copied before the free below, because GLib hands over a newly allocated string.
  std::string out = b;
  g_free(b);
  return out;
}

}  // namespace

ProfileState::ProfileState(PocketBaseClient& pb) : _pb(pb) {}
ProfileState::~ProfileState() = default;

void ProfileState::setEditing(bool editing) {
  _editing = editing;
  changed();
}

std::optional<std::string> ProfileState::requiredRule(const std::string& label, const std::string& text) {
  if (text.empty()) return "Please enter " + label;
  return std::nullopt;
}

Task<void> ProfileState::load() {
  auto watch = _alive.watch();
  PocketBaseClient pb = _pb;
  try {
    auto record = co_await pb.collection("users", _scope.token()).getOne(userId(pb));
    if (!watch) co_return;
    _profile = UserProfile::fromRecord(record);
    _loading = false;
    changed();
  } catch (...) {
    if (!watch) co_return;
    auto error = std::current_exception();
    log("Loading the profile failed: " + failureLogText(error));
    _message.emit("Error loading profile: " + failureMessage(error), ProfileMessageKind::Error);
  }
}

Task<void> ProfileState::save(std::string name, std::string email) {
  if (_busy) co_return;
  auto watch = _alive.watch();
  PocketBaseClient pb = _pb;
  _busy = true;
  changed();
  email = withLowerCaseDomain(email);
  bool newAddress = email != _profile.email;
  try {
    auto users = pb.collection("users", _scope.token());
    auto record = co_await users.update(_profile.id, nlohmann::json{{"name", name}});
    if (newAddress) co_await pb.send("POST", "/api/collections/users/request-email-change", {},
                                     HttpBody::json(nlohmann::json{{"newEmail", email}}.dump()), _scope.token());
    if (!watch) co_return;
    std::optional<std::string> avatar = _profile.avatar;
    _profile = UserProfile::fromRecord(record);
    _profile.avatar = avatar;
    _busy = false;
    _editing = false;
    changed();
    _message.emit(newAddress ? "Profile updated successfully. Confirm " + email + " from the message sent to it"
                             : std::string("Profile updated successfully"),
                  ProfileMessageKind::Success);
  } catch (...) {
    if (!watch) co_return;
    auto error = std::current_exception();
    log("Updating the profile failed: " + failureLogText(error));
    _busy = false;
    changed();
    _message.emit("Error updating profile: " + failureMessage(error), ProfileMessageKind::Error);
  }
}

Task<void> ProfileState::uploadAvatar(std::string path) {
  if (_busy) co_return;
  auto watch = _alive.watch();
  PocketBaseClient pb = _pb;
  _busy = true;
  changed();
  try {
    if (fileSize(path) > kAvatarMaxBytes)
      throw std::runtime_error("The maximum allowed file size is " + std::to_string(kAvatarMaxBytes) + " bytes.");
    std::string bytes = co_await runOnWorker([path] { return readWhole(path, kAvatarMaxBytes); }, _scope.token());
    if (!watch) co_return;
    FileUpload part;
    part.field = "avatar";
    part.fileName = baseName(path);
    part.contentType = sniffedContentType(bytes);
    part.bytes = std::move(bytes);
    co_await pb.collection("users", _scope.token()).update(_profile.id, nlohmann::json::object(), {std::move(part)});
    if (!watch) co_return;
    _busy = false;
    co_await load();
    if (!watch) co_return;
    _message.emit("Avatar updated successfully", ProfileMessageKind::Success);
  } catch (...) {
    if (!watch) co_return;
    auto error = std::current_exception();
    log("Uploading the avatar failed: " + failureLogText(error));
    _busy = false;
    changed();
    _message.emit("Error uploading avatar: " + failureMessage(error), ProfileMessageKind::Error);
  }
}

}  // namespace korvel
