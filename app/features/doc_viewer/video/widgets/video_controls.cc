/*
 * Builds the player's overlay and keeps it in step with the player. Clicks go to the player or to
 * a handler, and the player's signals come back through refresh(), which copies its state into the
 * icons, labels, seek bar and volume. poke() shows the bars and arms the hide timer,
 * hideUnlessFocused() ends that round, and both change the opacity through fadeTo().
 * on_size_allocate() picks the narrow or wide layout and leaves the switch to setNarrow() in an
 * idle callback.
 */
#include "app/features/doc_viewer/video/widgets/video_controls.h"

#include <cmath>

#include "platform/widgets/css_resource.h"

namespace korvel {

// Rounds to whole seconds, with negative, infinite and NaN input read as 0. For 65.4 the total is
// 65, so m = 1 and s = 5: "1:05". For 5400, h = 1 and m = 90 % 60 = 30: "1:30:00". Each half
// decides for itself whether it needs hours.
std::string VideoControls::timeText(double position, double duration) {
  auto format = [](double seconds) {
    long total = std::lround(std::max(0.0, std::isfinite(seconds) ? seconds : 0.0));
    long h = total / 3600, m = total / 60 % 60, s = total % 60;
    char buf[32];
    if (h > 0) std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", h, m, s);
    else std::snprintf(buf, sizeof buf, "%ld:%02ld", m, s);
    return std::string(buf);
  };
  return format(position) + " / " + format(duration);
}

// Packing order is screen order. The button pointers and _wideOnly must be filled before the calls
// at the end, since setNarrow() and refresh() use them without a null test.
VideoControls::VideoControls(std::shared_ptr<player::Player> player, Handlers handlers,
                             embed::MethodChannel* windowManager, Options options)
    : _player(std::move(player)), _handlers(std::move(handlers)), _options(options), _onTop(windowManager) {
  set_name("VideoControls");
  // The box takes pointer events through an invisible window kept below its children, so the
  // buttons get their clicks first.
  set_visible_window(false);
  set_above_child(false);
  add_events(Gdk::POINTER_MOTION_MASK | Gdk::BUTTON_PRESS_MASK);
  installCssResource("/media/korvel/client/video/video.css");

  // Top bar: back, the title centred in the width less 120.
  _topBar.get_style_context()->add_class("korvel-player-bar");
  iconButton("Back", "go-previous-symbolic", [this] {
    if (_handlers.back) _handlers.back();
  });
  _topBar.pack_start(_title, true, true);
  _title.set_name("Title");
  _title.set_ellipsize(Pango::ELLIPSIZE_END);
  _title.get_style_context()->add_class("korvel-player-title");
  if (_handlers.showSeasons) iconButton("Seasons", "view-list-symbolic", [this] {
      if (_handlers.seasons) _handlers.seasons();
    });
  _top.add(_topBar);
  _top.set_valign(Gtk::ALIGN_START);

  // Narrow layout's centre: previous, the big play/pause, next.
  _centreBar.get_style_context()->add_class("korvel-player-centre");
  _centreBar.set_halign(Gtk::ALIGN_CENTER);
  _centre.add(_centreBar);
  _centre.set_valign(Gtk::ALIGN_CENTER);
  _centre.set_vexpand(true);

  // Bottom: the seek bar above the buttons.
  _bottomArea.get_style_context()->add_class("korvel-player-bar");
  _seek.onSeek = [this](double seconds) { _player->seekTo(seconds); };
  _bottomArea.pack_start(_seek, false, false);
  _bottomArea.pack_start(_buttons, false, false);
  _bottom.add(_bottomArea);
  _bottom.set_valign(Gtk::ALIGN_END);

  // The revealers only hold the bars; the fading is the bars' opacity, so they never unmap.
  // Faded out, they are not drawn at all: every video frame redraws the window beneath them.
  for (auto* r : {&_top, &_centre, &_bottom}) {
    r->set_transition_type(Gtk::REVEALER_TRANSITION_TYPE_NONE);
    r->set_transition_duration(0);
    r->set_reveal_child(true);
    // This handler runs ahead of the revealer's own drawing, and returning true ends the draw
    // there.
    r->signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>&) { return _opacity <= 0; }, false);
  }
  _layout.pack_start(_top, false, false);
  _layout.pack_start(_centre, true, true);
  _layout.pack_end(_bottom, false, false);
  add(_layout);

  // Built once for both layouts; the narrow one hides what it has no room for.
  auto& prev = iconButton("Previous", "media-skip-backward-symbolic", [this] { _player->skipChapter(-1); });
  _play = &iconButton("Play", "media-playback-start-symbolic", [this] { _player->togglePause(); });
  auto& next = iconButton("Next", "media-skip-forward-symbolic", [this] { _player->skipChapter(1); });
  _volume.set_name("Volume");
  _volume.set_relief(Gtk::RELIEF_NONE);
  _volume.set_tooltip_text("Volume");
  // The button counts from 0 to 1 and the player in percent, so 0.5 is sent as 50. The flag holds
  // back the changes that refresh() itself makes.
  _volume.signal_value_changed().connect([this](double v) {
    if (!_volumeUpdating) _player->setVolume(v * 100.0);
  });
  _buttons.pack_start(_volume, false, false);
  _time.set_name("Position");
  _buttons.pack_start(_time, false, false);
  auto* space = Gtk::manage(new Gtk::Box());
  _buttons.pack_start(*space, true, true);
  auto* speed = Gtk::manage(new Gtk::Button());
  speed->set_name("Speed");
  speed->set_tooltip_text("Playback speed");
  speed->set_label("1.0x");
  speed->get_accessible()->set_name("Playback speed 1.0x");
  speed->set_relief(Gtk::RELIEF_NONE);
  speed->signal_clicked().connect([this] {
    if (_handlers.speed) _handlers.speed();
  });
  _buttons.pack_start(*speed, false, false);
  iconButton("Subtitles", "media-view-subtitles-symbolic", [this] {
    if (_handlers.subtitles) _handlers.subtitles();
  });
  auto* gap = Gtk::manage(new Gtk::Box());
  gap->set_size_request(12, -1);
  _buttons.pack_start(*gap, false, false);
  iconButton("Audio track", "emblem-music-symbolic", [this] {
    if (_handlers.audio) _handlers.audio();
  });
  _buttons.pack_start(_onTop, false, false);
  _fullScreen = &iconButton("Full screen", "view-fullscreen-symbolic", [this] {
    if (_handlers.fullScreen) _handlers.fullScreen();
  });
  // The gap goes with the wide buttons, so the narrow row does not keep an empty space for it.
  _wideOnly = {&prev, &next, &_volume, &_onTop, _fullScreen, gap};

  auto& back10 = iconButton("Back 10 seconds", "media-seek-backward-symbolic", [this] { _player->seekBy(-10); }, 24);
  _bigPlay = &iconButton("Play big", "media-playback-start-symbolic", [this] { _player->togglePause(); }, 48);
  auto& forward10 = iconButton("Forward 10 seconds", "media-seek-forward-symbolic", [this] { _player->seekBy(10); }, 24);
  // iconButton() has put these three into the bottom row. A widget can have only one parent, so
  // each leaves that row before the centre bar takes it.
  for (auto* b : {&back10, _bigPlay, &forward10}) {
    b->get_parent()->remove(*b);
    _centreBar.pack_start(*b, false, false);
  }

  // The player is shared and may outlive this widget, so its connections are kept for the
  // destructor to cut.
  _connections.push_back(_player->signalChanged().connect([this] { refresh(); }));
  _connections.push_back(_player->signalPlaying().connect([this](bool) { refresh(); }));
  signal_motion_notify_event().connect([this](GdkEventMotion*) {
    poke();
    return false;
  });
  // A click on the picture takes the focus off the controls, so they can fade again.
  signal_button_press_event().connect([this](GdkEventButton* e) {
    // Presses that a child leaves unhandled travel up to this box too, so the event's own widget
    // tells a click on the picture from one on a control.
    if (gtk_get_event_widget(reinterpret_cast<GdkEvent*>(e)) == GTK_WIDGET(gobj()) && holdsFocus())
      if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel())) window->unset_focus();
    return false;
  });
  // show_all() also makes the centre bar visible, so setNarrow() has to come after it to hide that
  // bar again. poke() then starts the first countdown.
  show_all();
  setNarrow(false);
  refresh();
  poke();
}

VideoControls::~VideoControls() {
  // A widget being destroyed drops its tick callbacks itself.
  if (_fadeTick && GTK_IS_WIDGET(gobj())) remove_tick_callback(_fadeTick);
  // A layout change still waiting in the idle queue would otherwise run on a destroyed widget.
  _narrowIdle.disconnect();
  for (auto& c : _connections) c.disconnect();
}

// The name does more than label the button: it is also the tooltip and the accessible name, and
// "Back" and "Seasons" are matched below to pick the top bar instead of the bottom row. Renaming
// either one moves it.
Gtk::Button& VideoControls::iconButton(const std::string& name, const std::string& icon, std::function<void()> onClick,
                                       int pixelSize) {
  auto* button = Gtk::manage(new Gtk::Button());
  auto* image = Gtk::manage(new Gtk::Image());
  image->set_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
  image->set_pixel_size(pixelSize);
  button->add(*image);
  button->set_name(name);
  button->set_tooltip_text(name);
  button->get_accessible()->set_name(name);
  button->set_relief(Gtk::RELIEF_NONE);
  // A clicked button would otherwise take the focus, and holdsFocus() would then keep the bars
  // from fading.
  button->set_focus_on_click(false);
  // The poke comes first, so the overlay is shown and its countdown restarted before the action
  // runs, whatever that action does.
  button->signal_clicked().connect([this, onClick = std::move(onClick)] {
    poke();
    onClick();
  });
  bool top = name == "Back" || name == "Seasons";
  (top ? _topBar : _buttons).pack_start(*button, false, false);
  return *button;
}

void VideoControls::refresh() {
  // Hidden bars are brought up to date when they show again, not on every frame's report.
  if (!controlsShown()) return;
  const auto& s = _player->state();
  // At the end of the file the button offers "Play" even when the player does not report a pause.
  const char* icon = s.paused || s.eofReached ? "media-playback-start-symbolic" : "media-playback-pause-symbolic";
  const char* label = s.paused || s.eofReached ? "Play" : "Pause";
  for (auto* b : {_play, _bigPlay}) {
    if (auto* image = dynamic_cast<Gtk::Image*>(b->get_child())) {
      // The size is carried over so that one loop serves both the 16 pixel button and the 48 pixel
      // one.
      int size = image->get_pixel_size();
      image->set_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
      image->set_pixel_size(size);
    }
    b->set_tooltip_text(label);
    b->get_accessible()->set_name(label);
  }
  // Labels change once a second at most, not on every frame's position report.
  std::string time = timeText(s.position, s.duration);
  if (time != _lastTime) {
    _lastTime = time;
    _time.set_text(time);
  }
  _seek.update(s.position, s.duration, s.bufferedUntil);
  // A muted player is shown as 0 while its volume is kept; without the flag that 0 would go back
  // to the player as the new volume.
  _volumeUpdating = true;
  _volume.set_value(s.mute ? 0.0 : s.volume / 100.0);
  _volumeUpdating = false;
  for (auto* child : _buttons.get_children()) {
    // The speed button is found by its widget name, and the cast relies on no other child of this
    // row being called "Speed".
    if (child->get_name() == "Speed") {
      char buf[32];
      // This writes a dot in every locale, which the search below depends on: 1 gives "1" and
      // becomes "1.0x", while 1.25 stays "1.25x".
      g_ascii_formatd(buf, sizeof buf, "%g", s.speed);
      std::string text = buf;
      if (text.find('.') == std::string::npos) text += ".0";
      auto* speed = static_cast<Gtk::Button*>(child);
      if (speed->get_label() != text + "x") {
        speed->set_label(text + "x");
        // "1.0x" alone says nothing to a screen reader.
        speed->get_accessible()->set_name("Playback speed " + text + "x");
      }
    }
  }
}

// False while the overlay is not inside a window, and also when the focus is on the overlay
// itself, since a widget is not its own ancestor.
bool VideoControls::holdsFocus() {
  auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
  Gtk::Widget* focus = window ? window->get_focus() : nullptr;
  return focus && focus->is_ancestor(*this);
}

void VideoControls::applyOpacity(double opacity) {
  _opacity = opacity;
  for (auto* r : {&_top, &_centre, &_bottom}) r->set_opacity(opacity);
}

// Any running fade is dropped first, so there is never more than one tick callback. The new one
// starts from the present opacity, so turning round halfway does not jump. An unrealized widget
// gets the target at once.
void VideoControls::fadeTo(double target, bool instant) {
  if (_fadeTick) {
    remove_tick_callback(_fadeTick);
    _fadeTick = 0;
  }
  if (instant || _options.fadeMs == 0 || !get_realized()) {
    applyOpacity(target);
    return;
  }
  _fadeFrom = _opacity;
  _fadeTarget = target;
  _fadeStart = g_get_monotonic_time();
  _fadeTick = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
    // The clock is in microseconds. With fadeMs at 150, 75000 elapsed gives t = 0.5, and a fade
    // from 0.4 to 1 stands at 0.7.
    double t = double(g_get_monotonic_time() - _fadeStart) / (double(_options.fadeMs) * 1000.0);
    if (t >= 1) {
      applyOpacity(_fadeTarget);
      // Returning false removes the callback, so its id is cleared here to keep fadeTo() and the
      // destructor from removing it again.
      _fadeTick = 0;
      return false;
    }
    applyOpacity(_fadeFrom + (_fadeTarget - _fadeFrom) * t);
    return true;
  });
}

void VideoControls::poke(bool instant) {
  // Read before _shown changes, so that the signal fires only when the bars were really hidden.
  // _shown must in turn be set before refresh(), which does nothing while they are.
  bool wasShown = controlsShown();
  _shown = true;
  if (!wasShown || _opacity < 1 || instant) fadeTo(1, instant);
  if (!wasShown) {
    refresh();
    _shownChanged.emit(true);
  }
  _centre.set_reveal_child(_narrow);
  // Brings back the pointer that hideUnlessFocused() blanked.
  if (auto window = get_window()) window->set_cursor();
  _hide.start(_options.hideAfterMs, [this] { hideUnlessFocused(); });
}

void VideoControls::hideUnlessFocused() {
  // A keyboard user must see the control they are on.
  if (holdsFocus()) {
    // Losing the focus does not start the timer, so it is armed again to look once more after a
    // full delay.
    _hide.start(_options.hideAfterMs, [this] { hideUnlessFocused(); });
    return;
  }
  // Cleared as the fade begins, not when it ends: refresh() stops at once, and a motion during the
  // fade counts as showing the bars anew.
  _shown = false;
  fadeTo(0, false);
  _shownChanged.emit(false);
  // The pointer goes with the controls, as players do.
  if (auto window = get_window()) window->set_cursor(Gdk::Cursor::create(get_display(), Gdk::BLANK_CURSOR));
}

void VideoControls::setFullScreen(bool on) {
  if (auto* image = dynamic_cast<Gtk::Image*>(_fullScreen->get_child()))
    image->set_from_icon_name(on ? "view-restore-symbolic" : "view-fullscreen-symbolic", Gtk::ICON_SIZE_BUTTON);
  _fullScreen->set_tooltip_text(on ? "Leave full screen" : "Full screen");
}

void VideoControls::setNarrow(bool narrow) {
  _narrow = narrow;
  for (auto* w : _wideOnly) w->set_visible(!narrow);
  _centre.set_visible(narrow);
  _centre.set_reveal_child(narrow);
}

void VideoControls::on_size_allocate(Gtk::Allocation& allocation) {
  // The overlay gives its layers at least their own minimum; what counts is the room it has.
  int width = get_parent() ? get_parent()->get_allocated_width() : allocation.get_width();
  // The limit itself is wide: with narrowBelow at 600, a width of 599 is narrow and 600 is not.
  bool narrow = width < _options.narrowBelow;
  if (narrow != _narrow) {
    // Changing what is shown from inside an allocation would re-enter layout; do it next.
    _narrowIdle.disconnect();
    // The idle callback carries the layout chosen by this allocation; the one disconnected above
    // carried an earlier choice.
    _narrowIdle = Glib::signal_idle().connect([this, narrow] {
      setNarrow(narrow);
      return false;
    });
  }
  Gtk::EventBox::on_size_allocate(allocation);
}

}  // namespace korvel
