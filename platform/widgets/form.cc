/*
 * Builds text fields with a message line beneath and checks them on demand. FormField::validate
 * hands the validator's answer to setError, whose label doubles as the stored state that error()
 * reads back. Form runs this over the fields added to it; it keeps plain pointers, so the fields
 * must still exist whenever it validates.
 */
#include "platform/widgets/form.h"

#include <glib.h>

#include "platform/widgets/furniture_style.h"

namespace korvel {

FormField::FormField(const std::string& hint, FieldOptions options)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4), _hint(hint) {
  ensureFurnitureStyle();
  set_name(hint + "-field");
  _entry.set_name(hint);
  _entry.set_placeholder_text(hint);
  // A screen reader reads no placeholder: the hint is the field's name.
  _entry.get_accessible()->set_name(hint);
  _entry.set_hexpand(true);
  if (!options.iconName.empty()) {
    _entry.set_icon_from_icon_name(options.iconName, Gtk::ENTRY_ICON_PRIMARY);
    // It only decorates the field; activatable, it would read as a button that does nothing.
    _entry.set_icon_activatable(false, Gtk::ENTRY_ICON_PRIMARY);
  }
  _row.pack_start(_entry, true, true);
  if (options.hidden) {
    // Set before setTextHidden runs below, which gives the eye its first icon and name only when
    // this is true.
    _hasEye = true;
    _eye.set_name(hint + "-visibility");
    _eye.set_relief(Gtk::RELIEF_NONE);
    _eye.set_focus_on_click(false);
    _eye.set_image(_eyeIcon);
    _eye.signal_clicked().connect([this] { setTextHidden(!textHidden()); });
    _row.pack_end(_eye, false, false);
    _eye.show();
    _eyeIcon.show();
    setTextHidden(true);
  }
  _error.set_name(hint + "-error");
  _error.set_xalign(0);
  _error.set_line_wrap(true);
  _error.get_style_context()->add_class("korvel-field-error");
  pack_start(_row, false, false);
  pack_start(_error, false, false);
  _entry.show();
  _row.show();
}

void FormField::setTextHidden(bool hidden) {
  _entry.set_visibility(!hidden);
  if (_hasEye) {
    // A crossed eye while the text is hidden, an open one while it is shown.
    _eyeIcon.set_from_icon_name(hidden ? "view-conceal-symbolic" : "view-reveal-symbolic", Gtk::ICON_SIZE_BUTTON);
    _eye.set_tooltip_text(hidden ? "Show" : "Hide");
    _eye.get_accessible()->set_name(hidden ? "Show" : "Hide");
  }
}

bool FormField::validate() {
  std::optional<std::string> message;
  if (_validator) message = _validator(text());
  setError(message);
  return !message;
}

void FormField::setError(const std::optional<std::string>& message) {
  _error.set_text(message.value_or(""));
  _error.set_visible(message.has_value());
}

std::optional<std::string> FormField::error() const {
  // Visibility decides, not the text: an empty message still counts as an error, just as it fails
  // validate().
  if (!_error.get_visible()) return std::nullopt;
  return std::string(_error.get_text());
}

bool Form::validate() {
  bool ok = true;
  // validate() stands left of && so that it runs even after a failure; swapped, the fields after
  // the first bad one would not be checked.
  for (auto* f : _fields) ok = f->validate() && ok;
  return ok;
}

Validator requiredField(std::string message) {
  return [message = std::move(message)](const std::string& text) -> std::optional<std::string> {
    // One character other than ASCII white space is enough: " a" passes, while "" and two spaces
    // give the message.
    for (char c : text)
      if (!g_ascii_isspace(c)) return std::nullopt;
    return message;
  };
}

}  // namespace korvel
