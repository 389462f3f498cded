#pragma once
// The signed-in user at the top of the account screens: the avatar in a circle (a person symbol
// until a picture arrives), "{name} ({email})" from the session's record, and "View and edit
// profile". Follows every change of the session.
#include <gtkmm.h>

#include "platform/backend/pocketbase_client.h"
#include "platform/widgets/network_image.h"

namespace korvel {

class ProfileButton : public Gtk::Button {
 public:
  explicit ProfileButton(PocketBaseClient& pb);

  std::string title() const { return _title.get_text(); }
  const std::string& avatarUrl() const { return _picture.url(); }

 private:
  void refresh();

  PocketBaseClient& _pb;
  Gtk::Box _row{Gtk::ORIENTATION_HORIZONTAL, 16};
  Gtk::Overlay _avatar;
  Gtk::Image _person;
  NetworkImage _picture;
  Gtk::Box _texts{Gtk::ORIENTATION_VERTICAL, 2};
  Gtk::Label _title;
  Gtk::Label _subtitle;
  AuthStore::Subscription _subscription;
};

}  // namespace korvel
