#pragma once
// Forms that validate when their submit button is pressed, never while typing. Each field shows
// its message under itself until the next validation.
#include <gtkmm.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/widgets/hint_entry.h"

namespace korvel {

// Returns the message to show, or nothing when the text is acceptable.
using Validator = std::function<std::optional<std::string>(const std::string& text)>;

struct FieldOptions {
  std::string iconName;  // shown at the start of the field; empty: none
  bool hidden = false;   // a password: hidden, with a button at the end that shows it
};

class FormField : public Gtk::Box {
 public:
  // Named after `hint`: the entry is "<hint>", the message "<hint>-error", the eye "<hint>-visibility".
  explicit FormField(const std::string& hint, FieldOptions options = {});

  Gtk::Entry& entry() { return _entry; }
  std::string text() const { return _entry.get_text(); }
  void setText(const std::string& text) { _entry.set_text(text); }
  const std::string& hint() const { return _hint; }

  void setValidator(Validator v) { _validator = std::move(v); }
  // Runs the validator and shows or clears the message; true when the text passed.
  bool validate();
  void setError(const std::optional<std::string>& message);
  std::optional<std::string> error() const;

  bool textHidden() const { return !_entry.get_visibility(); }
  void setTextHidden(bool hidden);

 private:
  std::string _hint;
  Validator _validator;
  Gtk::Box _row{Gtk::ORIENTATION_HORIZONTAL, 4};
  HintEntry _entry;
  Gtk::Button _eye;
  Gtk::Image _eyeIcon;
  Gtk::Label _error;
  bool _hasEye = false;
};

class Form {
 public:
  void add(FormField& field) { _fields.push_back(&field); }
  // Validates every field (each shows its own message); true when all passed.
  bool validate();

 private:
  std::vector<FormField*> _fields;
};

// A rule for a field that must hold something besides white space.
Validator requiredField(std::string message);

}  // namespace korvel
