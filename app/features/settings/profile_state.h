#pragma once
// The profile screen's work without GTK: loading the signed-in user's record, saving name and
// address, and uploading an avatar. Messages are handed out through signalMessage.
#include <sigc++/sigc++.h>

#include <optional>
#include <string>

#include "app/features/settings/user_profile.h"
#include "platform/backend/pocketbase_client.h"
#include "platform/core/alive.h"
#include "platform/core/cancel_scope.h"
#include "platform/core/task.h"

namespace korvel {

enum class ProfileMessageKind { Normal, Error, Success };

class ProfileState {
 public:
  explicit ProfileState(PocketBaseClient& pb);
  ~ProfileState();
  ProfileState(const ProfileState&) = delete;
  ProfileState& operator=(const ProfileState&) = delete;

  bool loading() const { return _loading; }
  bool editing() const { return _editing; }
  bool busy() const { return _busy; }
  const UserProfile& profile() const { return _profile; }
  std::string avatarUrl() const { return _profile.avatarUrl(_pb.baseUrl(), kProfileScreenThumb); }
  void setEditing(bool editing);

  // "Please enter {label}" for an empty text; the text is taken as typed.
  static std::optional<std::string> requiredRule(const std::string& label, const std::string& text);

  Task<void> load();
  // The page validated both texts. The name is written directly; a new address goes through the
  // server's e-mail change request, since the server refuses a direct change.
  Task<void> save(std::string name, std::string email);
  // Refuses a file over the server's limit before reading it; reads it off the main loop.
  Task<void> uploadAvatar(std::string path);

  // Loading, editing, busy or the profile changed.
  sigc::signal<void()>& signalChanged() { return _changed; }
  sigc::signal<void(std::string, ProfileMessageKind)>& signalMessage() { return _message; }

  static constexpr unsigned kMessageMs = 4000;

 private:
  void changed() { _changed.emit(); }

  PocketBaseClient& _pb;
  UserProfile _profile;
  bool _loading = true;
  bool _editing = false;
  bool _busy = false;
  sigc::signal<void()> _changed;
  sigc::signal<void(std::string, ProfileMessageKind)> _message;
  CancelScope _scope;
  Alive _alive;
};

}  // namespace korvel
