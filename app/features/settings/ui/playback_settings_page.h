#pragma once
// "Playback Settings": speed, default audio and subtitle languages, subtitles off, auto-play and
// the external player, each change saved shortly after the last of a burst.
#include <gtkmm.h>

#include <memory>

#include "app/features/settings/playback_settings_state.h"
#include "platform/router/page.h"

namespace korvel {

class PlaybackSettingsPage : public Page {
 public:
  explicit PlaybackSettingsPage(std::unique_ptr<PlaybackSettingsState> state);
  // The signed-in user's settings, saved through the app's backend client.
  PlaybackSettingsPage();
  ~PlaybackSettingsPage() override;

  PlaybackSettingsState& state() { return *_state; }

 private:
  Gtk::Box& switchRow(Gtk::Switch& control, const std::string& title, const std::string& subtitle);
  Gtk::Box& comboRow(Gtk::ComboBoxText& combo, const std::string& title);
  void fillLanguages(Gtk::ComboBoxText& combo, const std::string& active);
  void refresh();

  std::unique_ptr<PlaybackSettingsState> _state;
  Gtk::Box _bar{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Button _back;
  Gtk::Label _heading;
  Gtk::ScrolledWindow _scroller;
  Gtk::Box _list{Gtk::ORIENTATION_VERTICAL, 12};
  Gtk::Switch _autoPlay, _disableSubtitle, _externalPlayer;
  Gtk::Scale _speed{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label _speedCurrent;
  Gtk::ComboBoxText _audio, _subtitle, _player;
  Gtk::Box* _subtitleRow = nullptr;
  Gtk::Box* _playerRow = nullptr;
  size_t _languagesShown = 0;
  bool _updating = false;
  std::vector<sigc::connection> _connections;
};

}  // namespace korvel
