/*
 * Lets the user edit, save and test the assistant's endpoint, model and API key. Button clicks
 * read the entries through typed() and typedKey() and spawn a task on the state object; the state
 * answers through its changed signal, which runs refresh(), and its message signal, which shows a
 * message bar. Endpoint and model are copied into the entries once, while the key is never copied
 * back from the state.
 */
#include "app/features/settings/ui/assistant_settings_page.h"

#include "platform/core/async.h"
#include "platform/widgets/message_bar.h"

namespace korvel {

AssistantSettingsPage::AssistantSettingsPage(std::unique_ptr<AssistantSettingsState> state) : _state(std::move(state)) {
  set_name("AssistantSettingsScreen");
  set_orientation(Gtk::ORIENTATION_VERTICAL);
  set_spacing(8);
  get_style_context()->add_class("korvel-settings-page");

  _bar.set_margin_start(12);
  pack_start(_bar, false, false);

  _list.set_margin_start(24);
  _list.set_margin_end(24);
  _list.set_margin_bottom(24);
  _intro.set_text("The document assistant answers from any OpenAI-compatible chat-completions endpoint, "
                  "such as a model server on this computer.");
  _intro.set_line_wrap(true);
  _intro.set_xalign(0);
  _list.pack_start(_intro, false, false);
  // field() also packs the label and entry into the list, so the order of these calls is the order
  // on screen.
  field(_endpoint, "Endpoint", "http://127.0.0.1:8080/v1/chat/completions");
  field(_model, "Model", "the model's name, if the server asks for one");
  field(_key, "API key", "");
  _key.set_visibility(false);  // typed as dots
  _key.set_input_purpose(Gtk::INPUT_PURPOSE_PASSWORD);
  _keyState.set_name("key-state");
  _keyState.set_xalign(0);
  _list.pack_start(_keyState, false, false);
  _save.set_name("Save");
  _test.set_name("Test");
  _removeKey.set_name("Remove key");
  _save.get_style_context()->add_class("suggested-action");
  _buttons.pack_start(_save, false, false);
  _buttons.pack_start(_test, false, false);
  _buttons.pack_start(_removeKey, false, false);
  _buttons.pack_start(_testing, false, false);
  _buttons.set_margin_top(8);
  _list.pack_start(_buttons, false, false);
  _result.set_name("test-result");
  _result.set_xalign(0);
  _result.set_line_wrap(true);
  _result.set_selectable(true);
  _list.pack_start(_result, false, false);

  // Filled only here. refresh() leaves these two entries alone, so a state change during typing
  // does not overwrite unsaved text.
  _endpoint.set_text(_state->setup().endpoint);
  _model.set_text(_state->setup().model);
  _save.signal_clicked().connect([this] {
    // Read before the entry is emptied below, which happens without waiting for the save to
    // finish.
    auto key = typedKey();
    spawn(_state->save(typed(), key));
    _key.set_text("");
  });
  _test.signal_clicked().connect([this] { spawn(_state->test(typed(), typedKey())); });
  // Passes the stored setup rather than typed(), so unsaved edits in the entries are not saved
  // along with the removal. The empty string is distinct from nullopt, which leaves the key as it
  // is.
  _removeKey.signal_clicked().connect([this] { spawn(_state->save(_state->setup(), std::string())); });
  _connections.push_back(_state->signalChanged().connect([this] { refresh(); }));
  _connections.push_back(_state->signalMessage().connect([this](std::string text, bool error) {
    showMessage(*this, Message(text, error ? 5000 : 2500));
  }));

  _scroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _scroller.add(_list);
  _scroller.set_vexpand(true);
  pack_start(_scroller, true, true);
  show_all();
  // show_all() has just revealed the spinner; it stays hidden until refresh() finds a test
  // running.
  _testing.hide();
  refresh();
  // Started last, once the handlers are connected and the widgets are in place to show what it
  // reports.
  _state->start();
}

// The handlers capture this page, so they are cut before its widgets are destroyed.
AssistantSettingsPage::~AssistantSettingsPage() {
  for (auto& c : _connections) c.disconnect();
}

Gtk::Entry& AssistantSettingsPage::field(Gtk::Entry& entry, const std::string& title, const std::string& hint) {
  auto* label = Gtk::manage(new Gtk::Label(title));
  label->set_xalign(0);
  label->set_margin_top(8);
  entry.set_name(title);
  entry.get_accessible()->set_name(title);
  entry.set_placeholder_text(hint);
  entry.set_hexpand(true);
  _list.pack_start(*label, false, false);
  _list.pack_start(entry, false, false);
  return entry;
}

AssistantSetup AssistantSettingsPage::typed() const {
  auto trim = [](Glib::ustring text) {
    std::string s = text;
    // For " m1 \n", a is 1 and b is 2, so substr(1, 2) gives "m1". Text of blanks alone finds no
    // position and becomes "".
    size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
  };
  return {trim(_endpoint.get_text()), trim(_model.get_text())};
}

// Unlike the endpoint and model, the key is passed on exactly as typed, without trimming.
std::optional<std::string> AssistantSettingsPage::typedKey() const {
  std::string key = _key.get_text();
  if (key.empty()) return std::nullopt;  // nothing typed: the stored key stays
  return key;
}

void AssistantSettingsPage::refresh() {
  _keyState.set_text(_state->hasKey() ? "A key is stored. Type a new one to replace it." : "No key is stored.");
  _key.set_placeholder_text(_state->hasKey() ? "••••••••" : "none (a local server may need none)");
  _removeKey.set_sensitive(_state->hasKey() && !_state->saving());
  _save.set_sensitive(!_state->saving());
  _test.set_sensitive(!_state->testing());
  _testing.set_visible(_state->testing());
  if (_state->testing()) _testing.start();
  else _testing.stop();
  _result.set_text(_state->testing() ? "Asking the endpoint…" : _state->testResult());
  auto style = _result.get_style_context();
  // The error colour needs a finished test with a text that did not pass; before the first test
  // the text is empty, so nothing is coloured.
  if (!_state->testing() && !_state->testResult().empty() && !_state->testPassed()) style->add_class("korvel-error-text");
  else style->remove_class("korvel-error-text");
}

}  // namespace korvel
