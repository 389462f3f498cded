/*
 * Shows the signed-in user's avatar, name and email as one clickable row. The constructor lays a
 * picture over a person icon, subscribes to the auth store and draws once; from then on each auth
 * event runs refresh(), which reads the store's current record again instead of using the event's
 * content.
 */
#include "app/features/settings/widgets/profile_button.h"

#include "app/features/settings/user_profile.h"

namespace korvel {

namespace {
constexpr int kAvatarSize = 48;
}

ProfileButton::ProfileButton(PocketBaseClient& pb) : _pb(pb) {
  set_name("ProfileButton");
  set_relief(Gtk::RELIEF_NONE);
  get_style_context()->add_class("korvel-settings-item");
  _person.set_from_icon_name("avatar-default-symbolic", Gtk::ICON_SIZE_DND);
  _person.get_style_context()->add_class("korvel-avatar-circle");
  _person.set_size_request(kAvatarSize, kAvatarSize);
  _picture.set_size_request(kAvatarSize, kAvatarSize);
  // Half the side, 48 / 2 = 24, rounds the square picture into a circle.
  _picture.setCornerRadius(kAvatarSize / 2.0);
  _picture.set_name("avatar");
  _avatar.add(_person);
  _avatar.add_overlay(_picture);
  // Clicks go through the picture to the button beneath.
  _avatar.set_overlay_pass_through(_picture, true);
  _avatar.set_valign(Gtk::ALIGN_CENTER);
  _title.set_name("profile-title");
  _title.set_xalign(0);
  _title.set_ellipsize(Pango::ELLIPSIZE_END);
  _title.get_style_context()->add_class("korvel-settings-item-title");
  _subtitle.set_text("View and edit profile");
  _subtitle.set_xalign(0);
  _subtitle.get_style_context()->add_class("korvel-settings-item-subtitle");
  _texts.pack_start(_title, false, false);
  _texts.pack_start(_subtitle, false, false);
  _texts.set_valign(Gtk::ALIGN_CENTER);
  _row.pack_start(_avatar, false, false);
  _row.pack_start(_texts, true, true);
  _row.set_margin_top(8);
  _row.set_margin_bottom(8);
  add(_row);
  show_all_children();
  _subscription = _pb.authStore().subscribe([this](const AuthEvent&) { refresh(); });
  // Draws the session that already exists, without waiting for an event.
  refresh();
}

void ProfileButton::refresh() {
  const auto& record = _pb.authStore().record();
  _title.set_text(profileButtonTitle(record));
  // The accessible name follows the title, so assistive technology hears the current user after a
  // change.
  get_accessible()->set_name(_title.get_text());
  std::string url;
  try {
    // Without a record or an id the address stays empty. An id that is not a string makes
    // fromRecord() throw, which is swallowed with the same result.
    if (record.is_object() && record.contains("id")) url = UserProfile::fromRecord(record).avatarUrl(_pb.baseUrl(), kProfileButtonThumb);
  } catch (const std::exception&) {
  }
  // Set even when empty, so the previous user's avatar address does not linger after a sign-out.
  _picture.setUrl(url);
}

}  // namespace korvel
