#pragma once
// The control overlay drawn over the picture: a top bar (back, title) and the seek bar with the
// buttons below it; a narrow layout with the big play button in the centre for small windows.
// It fades in on pointer motion and out a few seconds after the last one, but stays while one of
// its controls has the keyboard focus. Faded out, the controls stay where they are (only their
// opacity goes), so a click on one acts at once whether the overlay is shown, fading or gone. It never takes the focus on its own: the viewer's keys work
// whatever is focused.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>

#include "app/features/doc_viewer/video/widgets/always_on_top_button.h"
#include "app/features/doc_viewer/video/widgets/seek_bar.h"
#include "platform/core/timer.h"
#include "platform/player/player.h"

namespace korvel {

class VideoControls : public Gtk::EventBox {
 public:
  struct Handlers {
    std::function<void()> back, audio, subtitles, speed, fullScreen, seasons;
    bool showSeasons = false;
  };
  struct Options {
    unsigned hideAfterMs = 3000;
    unsigned fadeMs = 150;
    int narrowBelow = 600;  // window widths below this get the narrow layout
  };

  VideoControls(std::shared_ptr<player::Player> player, Handlers handlers, embed::MethodChannel* windowManager,
                Options options);
  VideoControls(std::shared_ptr<player::Player> player, Handlers handlers, embed::MethodChannel* windowManager)
      : VideoControls(std::move(player), std::move(handlers), windowManager, Options{}) {}
  ~VideoControls() override;

  void setTitle(const std::string& title) { _title.set_text(title); }
  // Shows the controls and restarts the countdown to hiding them. `instant` skips the fade, so a
  // Tab pressed while they are hidden can land on them.
  void poke(bool instant = false);
  // Whether the keyboard focus is on one of the controls.
  bool holdsFocus();
  bool controlsShown() const { return _shown; }
  // The bars came or went (subtitles move up out of their way).
  sigc::signal<void(bool shown)>& signalShown() { return _shownChanged; }
  bool narrow() const { return _narrow; }
  void setFullScreen(bool on);

  // "1:05 / 1:30:00"
  static std::string timeText(double position, double duration);

 private:
  Gtk::Button& iconButton(const std::string& name, const std::string& icon, std::function<void()> onClick,
                          int pixelSize = 16);
  void refresh();
  void hideUnlessFocused();
  // Moves the bars' opacity to `target` over the fade time (at once when `instant`).
  void fadeTo(double target, bool instant);
  void applyOpacity(double opacity);
  void setNarrow(bool narrow);
  void on_size_allocate(Gtk::Allocation& allocation) override;

  std::shared_ptr<player::Player> _player;
  Handlers _handlers;
  Options _options;
  Gtk::Box _layout{Gtk::ORIENTATION_VERTICAL};
  Gtk::Revealer _top, _centre, _bottom;
  Gtk::Box _topBar{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Label _title;
  Gtk::Box _centreBar{Gtk::ORIENTATION_HORIZONTAL, 24};
  Gtk::Box _bottomArea{Gtk::ORIENTATION_VERTICAL, 4};
  SeekBar _seek;
  Gtk::Box _buttons{Gtk::ORIENTATION_HORIZONTAL, 4};
  Gtk::Label _time;
  Gtk::VolumeButton _volume;
  AlwaysOnTopButton _onTop;
  Gtk::Button* _play = nullptr;
  Gtk::Button* _bigPlay = nullptr;
  Gtk::Button* _fullScreen = nullptr;
  std::vector<Gtk::Widget*> _wideOnly;
  bool _narrow = false;
  bool _shown = true;
  double _opacity = 1, _fadeFrom = 1, _fadeTarget = 1;
  gint64 _fadeStart = 0;
  guint _fadeTick = 0;
  bool _volumeUpdating = false;
  std::string _lastTime;
  Timer _hide;
  sigc::signal<void(bool)> _shownChanged;
  sigc::connection _narrowIdle;
  std::vector<sigc::connection> _connections;
};

}  // namespace korvel
