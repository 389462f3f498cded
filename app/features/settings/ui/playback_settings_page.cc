/*
 * Binds the playback controls to a PlaybackSettingsState in both directions. A user's edit goes
 * from the control's signal to a setter on the state, and when the state signals a change,
 * refresh() writes the configuration back into the controls. The _updating flag is set during
 * refresh() so that those writes are not taken for edits. The state is connected after the widgets
 * are built, and the destructor disconnects it before closing it.
 */
#include "app/features/settings/ui/playback_settings_page.h"

#include <cmath>
#include <set>

#include "app/engine/app_engine.h"
#include "platform/widgets/message_bar.h"

namespace korvel {

PlaybackSettingsPage::PlaybackSettingsPage()
    : PlaybackSettingsPage(std::make_unique<PlaybackSettingsState>(AppEngine::instance().pb)) {}

// The state must not be null, as its players are read while the rows are built.
PlaybackSettingsPage::PlaybackSettingsPage(std::unique_ptr<PlaybackSettingsState> state) : _state(std::move(state)) {
  set_name("PlaybackSettingsScreen");
  set_orientation(Gtk::ORIENTATION_VERTICAL);
  set_spacing(8);

  // App bar: back and the title.
  auto* backIcon = Gtk::manage(new Gtk::Image());
  backIcon->set_from_icon_name("go-previous-symbolic", Gtk::ICON_SIZE_BUTTON);
  _back.add(*backIcon);
  _back.set_name("Back");
  _back.set_tooltip_text("Back");
  _back.get_accessible()->set_name("Back");
  _back.set_relief(Gtk::RELIEF_NONE);
  _back.signal_clicked().connect([this] { close(); });
  _heading.set_text("Playback Settings");
  _heading.set_name("page-title");
  _heading.set_xalign(0);
  _heading.get_style_context()->add_class("korvel-page-title");
  _bar.pack_start(_back, false, false);
  _bar.pack_start(_heading, true, true);
  _bar.set_margin_start(12);
  _bar.set_margin_top(12);
  pack_start(_bar, false, false);

  _list.set_margin_start(24);
  _list.set_margin_end(24);
  _list.set_margin_bottom(24);

  switchRow(_autoPlay, "Auto-play", "Automatically play next content");

  auto* speedTitle = Gtk::manage(new Gtk::Label("Playback Speed"));
  speedTitle->set_xalign(0);
  _list.pack_start(*speedTitle, false, false);
  _speed.set_name("Playback Speed");
  _speed.set_range(0.5, 5.0);
  _speed.set_increments(0.25, 0.25);
  _speed.set_digits(2);
  _speed.set_round_digits(2);
  _speed.get_accessible()->set_name("Playback Speed");
  _speed.signal_format_value().connect([](double v) { return PlaybackSettingsState::speedText(v); });
  _speed.signal_value_changed().connect([this] {
    // The set_value() call in refresh() can fire this signal too; without the test, a stored speed
    // would come back as a new edit.
    if (_updating) return;
    // The slider moves in steps of 0.25.
    double stepped = std::round((_speed.get_value() - 0.5) / 0.25) * 0.25 + 0.5;
    // Steps are counted from the minimum of 0.5. A raw 1.34 gives 0.84 / 0.25 = 3.36, which rounds
    // to 3, so 3 * 0.25 + 0.5 = 1.25 is passed on. The slider itself stays at 1.34 until refresh()
    // moves it.
    _state->setPlaybackSpeed(stepped);
  });
  _list.pack_start(_speed, false, false);
  _speedCurrent.set_name("Current speed");
  _speedCurrent.set_xalign(0);
  _list.pack_start(_speedCurrent, false, false);
  _list.pack_start(*Gtk::manage(new Gtk::Separator()), false, false);

  comboRow(_audio, "Default Audio Track");
  // The active id is empty when nothing is selected, as after remove_all(), and must not be stored
  // as a language.
  _audio.signal_changed().connect([this] {
    if (!_updating && !_audio.get_active_id().empty()) _state->setDefaultAudioTrack(_audio.get_active_id());
  });
  switchRow(_disableSubtitle, "Disable Subtitle", "");
  // Keeps the row and not just the combo, so that refresh() hides the label together with it.
  _subtitleRow = &comboRow(_subtitle, "Default Subtitle Track");
  _subtitle.signal_changed().connect([this] {
    if (!_updating && !_subtitle.get_active_id().empty()) _state->setDefaultSubtitleTrack(_subtitle.get_active_id());
  });
  _list.pack_start(*Gtk::manage(new Gtk::Separator()), false, false);
  switchRow(_externalPlayer, "External Player", "Always open video in external player?");
  _playerRow = &comboRow(_player, "Default Player");
  // Players are read once here, whereas refresh() can refill the languages later.
  for (const auto& p : _state->players()) _player.append(p.id, p.name);
  _player.signal_changed().connect([this] {
    if (!_updating && !_player.get_active_id().empty()) _state->setChosenPlayer(_player.get_active_id());
  });

  // The active property changes for clicks, keys and set_active() alike, which is why the switch
  // handlers need the _updating test as well.
  _autoPlay.property_active().signal_changed().connect([this] {
    if (!_updating) _state->setAutoPlay(_autoPlay.get_active());
  });
  _disableSubtitle.property_active().signal_changed().connect([this] {
    if (!_updating) _state->setDisableSubtitle(_disableSubtitle.get_active());
  });
  _externalPlayer.property_active().signal_changed().connect([this] {
    if (!_updating) _state->setExternalPlayer(_externalPlayer.get_active());
  });

  _scroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _scroller.add(_list);
  pack_start(_scroller, true, true);
  // Has to run before the first refresh(), because it would reveal the subtitle and player rows
  // that refresh() may hide.
  show_all();

  _connections.push_back(_state->signalChanged().connect([this] { refresh(); }));
  _connections.push_back(_state->signalSaved().connect([this](const std::string& text, bool failed) {
    showMessage(*this, Message(text, failed ? 4000 : 1000, failed ? MessageKind::Error : MessageKind::Success));
  }));
  refresh();
}

// Disconnecting comes first so that nothing the state emits from close() onwards can call
// refresh() or showMessage() on a page being torn down.
PlaybackSettingsPage::~PlaybackSettingsPage() {
  for (auto& c : _connections) c.disconnect();
  // A change still waiting for its debounce is saved, not dropped.
  _state->close();
}

// The control is a member of the page, while the row and labels are managed and belong to their
// containers. An empty subtitle adds no second label.
Gtk::Box& PlaybackSettingsPage::switchRow(Gtk::Switch& control, const std::string& title, const std::string& subtitle) {
  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
  auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
  auto* label = Gtk::manage(new Gtk::Label(title));
  label->set_xalign(0);
  texts->pack_start(*label, false, false);
  if (!subtitle.empty()) {
    auto* small = Gtk::manage(new Gtk::Label(subtitle));
    small->set_xalign(0);
    small->get_style_context()->add_class("dim-label");
    texts->pack_start(*small, false, false);
  }
  control.set_name(title);
  control.set_valign(Gtk::ALIGN_CENTER);
  control.get_accessible()->set_name(title);
  row->pack_start(*texts, true, true);
  row->pack_end(control, false, false);
  _list.pack_start(*row, false, false);
  return *row;
}

// Stacks the label above the combo and returns their common row, so the caller can show or hide
// both at once.
Gtk::Box& PlaybackSettingsPage::comboRow(Gtk::ComboBoxText& combo, const std::string& title) {
  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
  auto* label = Gtk::manage(new Gtk::Label(title));
  label->set_xalign(0);
  combo.set_name(title);
  combo.get_accessible()->set_name(title);
  row->pack_start(*label, false, false);
  row->pack_start(combo, false, false);
  _list.pack_start(*row, false, false);
  return *row;
}

// Keeps the first code for each name, plus the active code even if its name is already listed.
// With "eng" and "en" both named "English" and "en" active, both are appended; without that
// exception set_active_id() would find no "en" to select.
void PlaybackSettingsPage::fillLanguages(Gtk::ComboBoxText& combo, const std::string& active) {
  combo.remove_all();
  // One entry per language: the list also holds other codes for the same name.
  std::set<std::string> names;
  for (const auto& [code, name] : _state->languages())
    if (names.insert(name).second || code == active) combo.append(code, name);
  // A code that is not in the list leaves the combo without a selection.
  combo.set_active_id(active);
}

// Copies the state into the controls. The flag must be cleared at the end, or later user edits
// would be ignored.
void PlaybackSettingsPage::refresh() {
  _updating = true;
  const PlaybackConfig& c = _state->config();
  _autoPlay.set_active(c.autoPlay);
  _speed.set_value(c.playbackSpeed);
  _speedCurrent.set_text(_state->currentSpeedText());
  // The count starts at 0, so the first list with entries fills both combos. Refreshes with the
  // same count skip this, which avoids rebuilding the combos on each change.
  if (_languagesShown != _state->languages().size()) {
    _languagesShown = _state->languages().size();
    fillLanguages(_audio, c.defaultAudioTrack);
    fillLanguages(_subtitle, c.defaultSubtitleTrack);
  }
  _disableSubtitle.set_active(c.disableSubtitle);
  _subtitleRow->set_visible(_state->showsDefaultSubtitle());
  _externalPlayer.set_active(c.externalPlayer);
  _playerRow->set_visible(_state->showsDefaultPlayer());
  // Without a chosen player there is nothing to dereference, and the combo is left as it is.
  if (_state->chosenPlayer()) _player.set_active_id(*_state->chosenPlayer());
  _updating = false;
}

}  // namespace korvel
