#pragma once
// "Assistant": the chat-completions endpoint, the model and the API key (typed as dots, kept in
// the secret store, never shown again), Save, Test with its answer or failure in plain words, and
// Remove key.
#include <gtkmm.h>

#include <memory>

#include "app/features/settings/assistant_settings_state.h"
#include "app/features/settings/widgets/settings_top_bar.h"
#include "platform/router/page.h"

namespace korvel {

class AssistantSettingsPage : public Page {
 public:
  explicit AssistantSettingsPage(std::unique_ptr<AssistantSettingsState> state);
  // The signed-in user's settings, through the app's backend client and secret store.
  ~AssistantSettingsPage() override;

  AssistantSettingsState& state() { return *_state; }
  Gtk::Entry& endpointField() { return _endpoint; }
  Gtk::Entry& modelField() { return _model; }
  Gtk::Entry& keyField() { return _key; }
  Gtk::Button& saveButton() { return _save; }
  Gtk::Button& testButton() { return _test; }
  Gtk::Button& removeKeyButton() { return _removeKey; }
  std::string testText() const { return _result.get_text(); }

 private:
  Gtk::Entry& field(Gtk::Entry& entry, const std::string& title, const std::string& hint);
  AssistantSetup typed() const;
  std::optional<std::string> typedKey() const;
  void refresh();

  std::unique_ptr<AssistantSettingsState> _state;
  SettingsTopBar _bar{"Assistant", true};
  Gtk::ScrolledWindow _scroller;
  Gtk::Box _list{Gtk::ORIENTATION_VERTICAL, 8};
  Gtk::Label _intro;
  Gtk::Entry _endpoint, _model, _key;
  Gtk::Label _keyState;
  Gtk::Box _buttons{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Button _save{"Save"}, _test{"Test"}, _removeKey{"Remove key"};
  Gtk::Spinner _testing;
  Gtk::Label _result;
  std::vector<sigc::connection> _connections;
};

}  // namespace korvel
