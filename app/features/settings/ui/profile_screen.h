#pragma once
// "Profile Information": the avatar (tap to upload a new one), the full name and the address;
// the pencil switches to editing, the save button writes the changes.
#include <gtkmm.h>

#include "app/features/settings/account_services.h"
#include "app/features/settings/profile_state.h"
#include "app/features/settings/widgets/max_width_column.h"
#include "app/features/settings/widgets/settings_top_bar.h"
#include "platform/router/page.h"
#include "platform/widgets/form.h"
#include "platform/widgets/network_image.h"

namespace korvel {

class ProfileScreen : public Page {
 public:
  explicit ProfileScreen(AccountServices services);

  ProfileState& state() { return _state; }

 private:
  void showState();
  void save();
  void pickAvatar();
  static Task<void> pickThenUpload(ProfileScreen* self, Alive::Watch watch);

  AccountServices _services;
  ProfileState _state;
  MaxWidthColumn _barColumn{600};
  SettingsTopBar _bar{"Profile Information", true};
  Gtk::Button _edit;
  Gtk::Image _editIcon;
  Gtk::Button _save;
  Gtk::Image _saveIcon;
  Gtk::Stack _stack;
  Gtk::Spinner _spinner;
  Gtk::ScrolledWindow _scroll;
  MaxWidthColumn _column{600, 12};
  Gtk::Overlay _avatar;
  Gtk::Image _person;
  NetworkImage _picture;
  Gtk::Button _avatarButton;
  Gtk::Label _nameLabel{"Full Name"};
  Gtk::Label _nameValue;
  Gtk::Label _emailLabel{"Email"};
  Gtk::Label _emailValue;
  Form _form;
  FormField _nameField{"Full Name"};
  FormField _emailField{"Email"};
  Alive _alive;
};

}  // namespace korvel
