/*
 * Shows the user's profile and edits it in place. The constructor builds a stack of a spinner and
 * the profile column, connects to ProfileState, draws once and then starts the load; after that,
 * showState() redraws the page whenever the state signals a change. Saving and avatar uploads run
 * as spawned coroutines, and their results come back through the state's signals. Whether the
 * fields are visible also tells showState() if an edit has already begun.
 */
#include "app/features/settings/ui/profile_screen.h"

#include "app/features/settings/ui/settings_style.h"
#include "platform/core/async.h"
#include "platform/widgets/message_bar.h"

namespace korvel {

namespace {
// Half the avatar's side: the widgets are 2 * 50 = 100 pixels square, and a corner radius of 50
// turns that square into a circle.
constexpr int kAvatarRadius = 50;

// Any kind other than error or success is shown as a normal message.
MessageKind kindOf(ProfileMessageKind k) {
  switch (k) {
    case ProfileMessageKind::Error: return MessageKind::Error;
    case ProfileMessageKind::Success: return MessageKind::Success;
    default: return MessageKind::Normal;
  }
}

// An icon has no text of its own, so the one name serves as tooltip and as the name read by
// assistive tools.
void iconButton(Gtk::Button& button, Gtk::Image& icon, const char* iconName, const char* name) {
  icon.set_from_icon_name(iconName, Gtk::ICON_SIZE_BUTTON);
  button.add(icon);
  button.set_name(name);
  button.set_tooltip_text(name);
  button.get_accessible()->set_name(name);
  button.set_relief(Gtk::RELIEF_NONE);
}
}  // namespace

ProfileScreen::ProfileScreen(AccountServices services) : _services(std::move(services)), _state(*_services.pb) {
  ensureSettingsStyle();
  set_name("ProfileScreen");
  set_orientation(Gtk::ORIENTATION_VERTICAL);
  iconButton(_edit, _editIcon, "document-edit-symbolic", "Edit");
  iconButton(_save, _saveIcon, "object-select-symbolic", "Save");
  _bar.addEnd(_save);
  _bar.addEnd(_edit);
  _barColumn.set_margin_start(16);
  _barColumn.set_margin_end(16);
  _barColumn.pack_start(_bar, false, false);
  pack_start(_barColumn, false, false);

  _spinner.set_name("loading");
  _spinner.set_size_request(32, 32);
  _spinner.set_halign(Gtk::ALIGN_CENTER);
  _spinner.set_valign(Gtk::ALIGN_CENTER);
  _spinner.start();
  // showState() selects the stack's children by name, so "loading" and "loaded" must match the
  // strings there.
  _stack.add(_spinner, "loading");

  _person.set_from_icon_name("avatar-default-symbolic", Gtk::ICON_SIZE_DIALOG);
  _person.set_pixel_size(kAvatarRadius);
  _person.get_style_context()->add_class("korvel-avatar-circle");
  _person.set_size_request(2 * kAvatarRadius, 2 * kAvatarRadius);
  _picture.set_size_request(2 * kAvatarRadius, 2 * kAvatarRadius);
  _picture.setCornerRadius(kAvatarRadius);
  _picture.set_name("avatar-picture");
  _avatar.add(_person);
  _avatar.add_overlay(_picture);
  _avatar.set_overlay_pass_through(_picture, true);
  // The button lies over the picture: a picture's own window inside a button would take its clicks.
  _avatar.add_overlay(_avatarButton);
  _avatar.set_halign(Gtk::ALIGN_CENTER);
  _avatarButton.set_name("Avatar");
  _avatarButton.set_tooltip_text("Upload a new avatar");
  _avatarButton.get_accessible()->set_name("Avatar");
  _avatarButton.set_relief(Gtk::RELIEF_NONE);
  _avatarButton.get_style_context()->add_class("korvel-avatar-button");
  _avatarButton.signal_clicked().connect([this] { pickAvatar(); });
  _column.pack_start(_avatar, false, false);

  _nameField.setValidator([](const std::string& t) { return ProfileState::requiredRule("Full Name", t); });
  _emailField.setValidator([](const std::string& t) { return ProfileState::requiredRule("Email", t); });
  _form.add(_nameField);
  _form.add(_emailField);
  _emailField.entry().signal_activate().connect([this] { save(); });
  // Lays out caption, read-only value and input field for each entry. The value and the field take
  // turns in the same place, since showState() shows just one of them.
  for (auto [label, value, field] : {std::tuple{&_nameLabel, &_nameValue, &_nameField},
                                     std::tuple{&_emailLabel, &_emailValue, &_emailField}}) {
    label->set_xalign(0);
    label->get_style_context()->add_class("korvel-settings-item-subtitle");
    value->set_xalign(0);
    value->set_selectable(true);
    value->get_style_context()->add_class("korvel-settings-value");
    // Yields the widget names "Full Name-value" and "Email-value".
    value->set_name(label->get_text() + "-value");
    _column.pack_start(*label, false, false);
    _column.pack_start(*value, false, false);
    _column.pack_start(*field, false, false);
  }
  _column.set_margin_start(16);
  _column.set_margin_end(16);
  _column.set_margin_top(8);
  _scroll.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _scroll.add(_column);
  _stack.add(_scroll, "loaded");
  pack_start(_stack, true, true);
  // Makes values and fields visible alike, so it has to precede showState(), which hides the ones
  // not in use.
  show_all_children();

  _edit.signal_clicked().connect([this] { _state.setEditing(true); });
  _save.signal_clicked().connect([this] { save(); });
  _state.signalChanged().connect([this] { showState(); });
  _state.signalMessage().connect([this](std::string text, ProfileMessageKind kind) {
    showMessage(*this, Message(std::move(text), ProfileState::kMessageMs, kindOf(kind)));
  });
  // Draws before loading starts, so the page has a consistent look while it waits and the fields
  // are hidden before an edit can begin.
  showState();
  spawn(_state.load());
}

void ProfileScreen::showState() {
  bool loaded = !_state.loading();
  _stack.set_visible_child(loaded ? "loaded" : "loading");
  // Once loaded, exactly one of the two buttons is visible; while loading, neither is.
  _edit.set_visible(loaded && !_state.editing());
  _save.set_visible(loaded && _state.editing());
  _save.set_sensitive(!_state.busy());
  _avatarButton.set_sensitive(!_state.busy());
  bool editing = _state.editing();
  const auto& p = _state.profile();
  _nameValue.set_text(p.name);
  _emailValue.set_text(p.email);
  _nameValue.set_visible(!editing);
  _emailValue.set_visible(!editing);
  // Hidden fields mean this is the first redraw of an edit. Later redraws, for instance when the
  // state turns busy, must not overwrite what the user is typing, so this test has to stay ahead
  // of the set_visible() calls below.
  if (editing && !_nameField.get_visible()) {
    // Each edit starts from what is stored.
    _nameField.setText(p.name);
    _emailField.setText(p.email);
    _nameField.setError(std::nullopt);
    _emailField.setError(std::nullopt);
  }
  _nameField.set_visible(editing);
  _emailField.set_visible(editing);
  _picture.setUrl(_state.avatarUrl());
}

// Enter in the email field gets here without the save button, so the button's visibility and
// sensitivity are not enough to block a save.
void ProfileScreen::save() {
  if (!_state.editing() || _state.busy() || !_form.validate()) return;
  spawn(_state.save(_nameField.text(), _emailField.text()));
}

// Does nothing while the state is busy or when no image picker was supplied.
void ProfileScreen::pickAvatar() {
  if (_state.busy() || !_services.pickImage) return;
  spawn(pickThenUpload(this, _alive.watch()));
}

// The page can be destroyed while the picker is open. The function is therefore static, takes the
// page as a pointer and tests the watch after the wait, before touching self again.
Task<void> ProfileScreen::pickThenUpload(ProfileScreen* self, Alive::Watch watch) {
  // A local copy keeps the callable alive across the wait even if the page and its services go.
  auto pick = self->_services.pickImage;
  std::optional<std::string> path;
  try {
    path = co_await pick();
  } catch (const std::exception& e) {
    if (!watch) co_return;
    showMessage(*self, Message(std::string("Error uploading avatar: ") + e.what(), 4000, MessageKind::Error));
    co_return;
  }
  // An empty path means no image was picked, which ends the upload without a message.
  if (!watch || !path) co_return;
  co_await self->_state.uploadAvatar(*path);
}

}  // namespace korvel
