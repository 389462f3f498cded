/*
 * Shows a VideoViewerState's player as layers in an overlay: the picture, the spinner or a
 * torrent's statistics, the controls and the next-episode card. Keys, control handlers and sheets
 * send commands to the state or the player, and signals from both come back to update the layers.
 * Hooks on the window, for keys, pointer motion and full screen, are held between map and unmap.
 * The constructor either hands the source to an external player or starts playback here. Sheet,
 * timer and idle callbacks carry a watch from _alive, which the destructor kills before it closes
 * the state.
 */
#include "app/features/doc_viewer/video/ui/video_viewer.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <cmath>

#include "app/engine/app_engine.h"
#include "app/engine/base_connection_service.h"
#include "app/config.h"
#include "app/features/doc_viewer/torrent/ui/torrent_stats.h"
#include "app/features/doc_viewer/video/delay_text.h"
#include "app/features/doc_viewer/video/widgets/choice_sheet.h"
#include "app/features/doc_viewer/video/widgets/delay_control.h"
#include "app/features/doc_viewer/video/widgets/next_up_card.h"
#include "app/features/item/ui/season_selector.h"
#include "app/korvel_app.h"
#include "app/start_up.h"
#include "app/utils/external_players.h"
#include "platform/core/log.h"
#include "platform/plugins/window_manager_plugin.h"
#include "platform/router/navigator.h"
#include "platform/router/page.h"
#include "platform/widgets/css_resource.h"
#include "platform/widgets/dialog.h"
#include "platform/widgets/message_bar.h"

namespace korvel {

// Without an initialized AppEngine the config and the look keep their defaults and
// saveSubtitleLook stays empty, which the viewer takes as having nowhere to save.
VideoViewerServices VideoViewerServices::fromApp() {
  VideoViewerServices s;
  s.watchHistory = BaseWatchHistory::instance();
  if (AppEngine::initialized()) {
    s.config = playbackConfigOrDefaults(AppEngine::instance().pb.authStore());
    s.subtitleLook = subtitleLookOf(AppEngine::instance().pb.authStore());
    s.saveSubtitleLook = [](SubtitleLook look) {
      // This coroutine captures nothing and takes the look as a parameter: parameters are copied
      // into the coroutine's frame, while captures would die with the lambda object when the
      // handler returns. A failed save is logged and playback goes on.
      auto save = [](SubtitleLook look) -> Task<void> {
        try {
          co_await korvel::saveSubtitleLook(AppEngine::instance().pb, look);
        } catch (const std::exception& e) {
          log(std::string("subtitle look not saved: ") + e.what());
        }
      };
      spawn(save(look));
    };
  }
  if (KorvelApp* app = runningApp()) s.windowManager = &app->host().channel(plugins::kWindowManagerChannel);
  ItemServices item;
  item.readConnection = [](std::string id, CancelScope::Token cancel) {
    return BaseConnectionService::connectionByIdRaw(std::move(id), std::move(cancel));
  };
  item.readLibraries = [] { return BaseConnectionService::getLibraries(); };
  item.watchHistory = s.watchHistory;
  // The widget is managed, so the dialog content that openSeasons() packs it into becomes its
  // owner.
  s.seasonsBody = [item](const SeasonsRequest& request, std::function<void(std::shared_ptr<DocSource>)>) -> Gtk::Widget* {
    // The selector hands a chosen URL stream back by closing the dialog that holds it.
    StremioItemSeasonSelector::Input input{request.item, std::nullopt, request.library, request.connection, true};
    if (request.initialSeason) input.initialSeason = *request.initialSeason;
    return Gtk::manage(new StremioItemSeasonSelector(std::move(input), item));
  };
  return s;
}

// The speed sheet lists the rates in this order and maps a chosen row back by its index, so both
// sides must read this one list.
const std::vector<double>& VideoViewer::speeds() {
  static const std::vector<double> rates{0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0, 3.5, 4.0, 4.5, 5.0};
  return rates;
}

// g_ascii_formatd() writes a point in every locale, which the search below depends on. 1 prints as
// "1" and becomes "1.0x"; 1.25 stays "1.25x".
std::string VideoViewer::speedLabel(double rate) {
  char buf[32];
  g_ascii_formatd(buf, sizeof buf, "%g", rate);
  std::string text = buf;
  if (text.find('.') == std::string::npos) text += ".0";
  return text + "x";
}

namespace {
// Subtitles drawn white, 32, normal weight, on a translucent black box, 16 from the sides, 24 up.
void addSubtitleStyle(player::Player::Options& options) {
  // The first two digits of a colour are its opacity. The lower margin of 110 is the one used
  // while the controls show; the signalShown handler in the constructor switches it to 24 when
  // they hide.
  for (auto [name, value] : std::initializer_list<std::pair<const char*, const char*>>{
           {"sub-font-size", "32"}, {"sub-color", "#FFFFFFFF"}, {"sub-back-color", "#AA000000"},
           {"sub-bold", "no"}, {"sub-border-size", "0"}, {"sub-shadow-offset", "0"},
           {"sub-margin-x", "16"}, {"sub-margin-y", "110"}, {"sub-align-x", "center"}})
    options.extra.emplace_back(name, value);
}
}  // namespace

VideoViewer::VideoViewer(std::shared_ptr<DocSource> source, std::optional<Meta> item,
                                 std::shared_ptr<BaseConnectionService> connection,
                                 std::optional<std::string> season, std::optional<std::string> library,
                                 VideoViewerServices services)
    : _services(std::move(services)) {
  set_name("VideoViewer");
  set_orientation(Gtk::ORIENTATION_VERTICAL);
  get_style_context()->add_class("korvel-video-page");
  installCssResource("/media/korvel/client/video/video.css");

  VideoViewerState::Services stateServices;
  stateServices.watchHistory = _services.watchHistory;
  stateServices.config = _services.config;
  stateServices.languages = _services.languages;
  // Set only when there is a body builder, because openSeasons() calls seasonsBody without testing
  // it.
  if (_services.seasonsBody)
    stateServices.openSeasons = [this](SeasonsRequest request) { return openSeasons(std::move(request)); };
  VideoViewerState::Options options = _services.options;
  addSubtitleStyle(options.player);
  // The saved look goes in as start options, so the first subtitle is already drawn with it; later
  // changes go through setSubtitleLook().
  _look = _services.subtitleLook;
  options.player.extra.emplace_back("sub-scale", std::to_string(_look.scale));
  options.player.extra.emplace_back("sub-pos", std::to_string(_look.position));
  // The source and its companions are moved away here, so further code reads the source through
  // the state. The state also has to exist before the picture area and the controls, which take
  // its player handle.
  _state = std::make_unique<VideoViewerState>(
      VideoViewerState::Inputs{std::move(source), std::move(item), std::move(connection), std::move(season),
                               std::move(library)},
      std::move(stateServices), std::move(options));

  _area = Gtk::manage(new player::VideoArea(_state->playerHandle()));
  _overlay.add(*_area);
  VideoControls::Handlers handlers;
  handlers.back = [this] { closeHolder(); };
  handlers.audio = [this] { openAudioSheet(); };
  handlers.subtitles = [this] { openSubtitleSheet(); };
  handlers.speed = [this] { openSpeedSheet(); };
  handlers.fullScreen = [this] { toggleFullScreen(); };
  _controls = Gtk::manage(new VideoControls(_state->playerHandle(), handlers, _services.windowManager, _services.controls));
  _controls->setTitle(_state->title());
  _spinner.set_name("Buffering");
  _spinner.set_size_request(48, 48);
  _spinner.set_halign(Gtk::ALIGN_CENTER);
  _spinner.set_valign(Gtk::ALIGN_CENTER);
  _overlay.add_overlay(_spinner);
  // A torrent shows how its download goes while it buffers.
  if (auto* torrent = dynamic_cast<const TorrentSource*>(&_state->source())) {
    _torrentStats = Gtk::manage(new TorrentStats(torrent->infoHash, config::torrentEngine()));
    // Its visibility belongs to the buffering signal below. A show_all() on a parent would
    // otherwise map it and start its polling with nothing buffering.
    _torrentStats->set_no_show_all(true);
    _overlay.add_overlay(*_torrentStats);
    // Pointer events pass through the statistics to the layers below.
    _overlay.set_overlay_pass_through(*_torrentStats, true);
  }
  // Overlays stack in the order they are added, so the controls lie above the spinner and the
  // statistics, and the next-episode card above the controls.
  _overlay.add_overlay(*_controls);
  _nextUp = Gtk::manage(new NextUpCard([this] { _state->playNextNow(); }, [this] { _state->cancelNext(); }));
  _overlay.add_overlay(*_nextUp);
  _overlay.set_overlay_pass_through(_spinner, true);
  pack_start(_overlay, true, true);
  // show_all() is avoided so that the spinner stays hidden until buffering is signalled.
  _overlay.show();
  _area->show();

  _playing = _state->player().signalPlaying().connect([this](bool playing) { onPlaying(playing); });
  _buffering = _state->player().signalBuffering().connect([this](bool on) {
    // For a torrent the statistics take the spinner's place, so the two are not shown together.
    _spinner.set_visible(on && !_torrentStats);
    if (on) _spinner.start();
    else _spinner.stop();
    if (_torrentStats) _torrentStats->set_visible(on);
  });
  _changed = _state->signalChanged().connect([this] {
    _controls->setTitle(_state->title());
    if (const auto& next = _state->nextUp()) _nextUp->show(next->text(), next->label);
    else _nextUp->hide();
  });
  // Above the bottom bar while it shows, 24 from the edge otherwise.
  _controlsShown = _controls->signalShown().connect(
      [this](bool shown) { _state->player().setProperty("sub-margin-y", shown ? "110" : "24"); });
  signal_map().connect([this] { attachToWindow(); });
  signal_unmap().connect([this] { detachFromWindow(); });

  // The viewer is fully built by now, so a failed launch can simply fall through to playing here.
  // After a successful one the state is never started.
  if (tryExternalPlayer()) return;
  _state->start();
}

VideoViewer::~VideoViewer() {
  // A change still waiting for the slider to rest is saved now.
  if (_lookSave.active()) {
    _lookSave.cancel();
    if (_services.saveSubtitleLook) _services.saveSubtitleLook(_look);
  }
  // Sheet callbacks and subtitle loads still pending find their watch dead from here on and leave
  // the viewer alone.
  _alive.kill();
  detachFromWindow();
  // Cut before close(), so nothing the state or the player signals while stopping reaches widgets
  // being torn down.
  for (auto* c : {&_playing, &_buffering, &_changed, &_controlsShown}) c->disconnect();
  // Saves its last place and frees the picture's render context before the player goes.
  _state->close();
}

// Returns true when another program took the source. With the setting off or a failed launch it
// returns false and the constructor goes on to play.
bool VideoViewer::tryExternalPlayer() {
  const PlaybackConfig& config = _services.config;
  if (!config.externalPlayer) return false;
  std::string appId;
  // The ids are kept per operating system. With no map, no entry for this system or an entry
  // without a value, appId stays empty.
  if (config.externalPlayerId) {
    auto it = config.externalPlayerId->find(operatingSystemName());
    if (it != config.externalPlayerId->end() && it->second) appId = *it->second;
  }
  std::string url;
  const DocSource& source = _state->source();
  if (auto* file = dynamic_cast<const FileSource*>(&source)) {
    gchar* uri = g_filename_to_uri(file->path.c_str(), nullptr, nullptr);
    url = uri ? uri : "";
    g_free(uri);
  } else if (auto* link = dynamic_cast<const URLSource*>(&source)) {
    url = link->url;
  }
  if (auto failure = launchExternalPlayer(appId, url)) {
    log("external player: " + *failure + "; playing here");
    return false;
  }
  _handedOff = true;
  auto watch = _alive.watch();
  // This runs inside the constructor, before the viewer can sit in a page, so the message and the
  // closing wait for the main loop. The viewer may be gone by then, hence the watch.
  Glib::signal_idle().connect_once([this, watch] {
    if (!watch) return;
    showMessage(*this, Message("Opened in another player", 2000));
    closeHolder();
  });
  return true;
}

void VideoViewer::closeHolder() {
  if (Page* page = Page::of(*this)) page->close();
}

// Also false while the viewer has no page or its page has no navigator, and then onKey() takes no
// keys.
bool VideoViewer::onTop() {
  Page* page = Page::of(*this);
  return page && page->navigator() && page->navigator()->top() == page;
}

void VideoViewer::attachToWindow() {
  auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
  // Mapping again in the same window keeps the existing hooks; connecting twice would run every
  // key twice. A different window first has the old one's hooks released.
  if (!window || window == _window) return;
  detachFromWindow();
  _window = window;
  // Ahead of the window's own handling, so the keys reach the player whatever has focus.
  _keys = window->signal_key_press_event().connect([this](GdkEventKey* e) { return onKey(e); }, false);
  // Any pointer motion over the window brings the controls back.
  window->add_events(Gdk::POINTER_MOTION_MASK);
  _motion = window->signal_motion_notify_event().connect(
      [this](GdkEventMotion*) {
        _controls->poke();
        return false;
      },
      false);
  _windowState = window->signal_window_state_event().connect(
      [this](GdkEventWindowState* e) {
        // Taken from the window's own report, so full screen entered or left by other means still
        // updates the flag and the button.
        _fullScreen = e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
        _controls->setFullScreen(_fullScreen);
        return false;
      },
      false);
  // Playback may have begun before there was a window, when onPlaying() could do nothing, so the
  // idle inhibition is caught up here.
  if (_state->player().playing()) onPlaying(true);
}

// Runs on unmap, on a change of window and from the destructor, so it must bear repeating: the
// connections are cut, the cookie is zeroed and the window pointer is cleared. The cookie is
// released first, because that needs the window's application.
void VideoViewer::detachFromWindow() {
  _keys.disconnect();
  _motion.disconnect();
  _windowState.disconnect();
  if (_inhibit && _window) {
    if (GtkApplication* app = gtk_window_get_application(_window->gobj())) gtk_application_uninhibit(app, _inhibit);
  }
  _inhibit = 0;
  if (_window && _fullScreen) _window->unfullscreen();
  _window = nullptr;
}

// _inhibit holds the cookie of the one inhibition in force. Zero means none, which is also what
// GTK returns when it cannot inhibit, so the next playing signal tries again.
void VideoViewer::onPlaying(bool playing) {
  if (!_window) return;
  GtkApplication* app = gtk_window_get_application(_window->gobj());
  if (!app) return;
  if (playing && !_inhibit) {
    _inhibit = gtk_application_inhibit(app, _window->gobj(), GTK_APPLICATION_INHIBIT_IDLE, "Playing a video");
  } else if (!playing && _inhibit) {
    gtk_application_uninhibit(app, _inhibit);
    _inhibit = 0;
  }
}

bool VideoViewer::onKey(GdkEventKey* event) {
  // Only while the viewer is on top: a sheet or dialog above keeps its own keys.
  if (!onTop()) return false;
  // Ctrl + and Ctrl − move the sound against the picture, 100 ms a press.
  if ((event->state & GDK_CONTROL_MASK) && !(event->state & GDK_MOD1_MASK)) {
    // The equal key counts as plus, since many layouts have plus on its shifted position.
    switch (event->keyval) {
      case GDK_KEY_plus:
      case GDK_KEY_equal:
      case GDK_KEY_KP_Add: stepDelay(false, 0.1); return true;
      case GDK_KEY_minus:
      case GDK_KEY_KP_Subtract: stepDelay(false, -0.1); return true;
      default: break;
    }
  }
  // Other Ctrl and Alt combinations are left to the window, so Ctrl+F does not toggle full screen.
  if (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) return false;
  // Typing in a field (a delay's exact value) is not a player key.
  if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel()); window && dynamic_cast<Gtk::Entry*>(window->get_focus()))
    return false;
  player::Player& p = _state->player();
  // Shift+Tab arrives as ISO_Left_Tab. The controls are told of a Tab, but the switch below does
  // not consume it, so the focus still moves.
  bool tab = event->keyval == GDK_KEY_Tab || event->keyval == GDK_KEY_ISO_Left_Tab || event->keyval == GDK_KEY_KP_Tab;
  _controls->poke(tab);
  switch (event->keyval) {
    case GDK_KEY_space:
    case GDK_KEY_AudioPlay:
    case GDK_KEY_AudioPause:
      p.togglePause();
      return true;
    case GDK_KEY_Left: p.seekBy(-2); return true;
    case GDK_KEY_Right: p.seekBy(2); return true;
    case GDK_KEY_j:
    case GDK_KEY_J: p.seekBy(-10); return true;
    case GDK_KEY_i:
    case GDK_KEY_I: p.seekBy(10); return true;
    case GDK_KEY_Up: p.setVolume(p.state().volume + 5); return true;
    case GDK_KEY_Down: p.setVolume(p.state().volume - 5); return true;
    case GDK_KEY_m:
    case GDK_KEY_M: p.setMute(!p.state().mute); return true;
    case GDK_KEY_f:
    case GDK_KEY_F: toggleFullScreen(); return true;
    // Subtitles 100 ms earlier or later: G and H, or mpv's own z and x.
    case GDK_KEY_g:
    case GDK_KEY_G:
    case GDK_KEY_z: stepDelay(true, -0.1); return true;
    case GDK_KEY_h:
    case GDK_KEY_H:
    case GDK_KEY_x: stepDelay(true, 0.1); return true;
    case GDK_KEY_AudioNext: p.skipChapter(1); return true;
    case GDK_KEY_AudioPrev: p.skipChapter(-1); return true;
    // Escape is used up only to leave full screen; otherwise it goes on to the window's other
    // handlers.
    case GDK_KEY_Escape:
      if (_fullScreen) {
        toggleFullScreen();
        return true;
      }
      return false;
    default: return false;
  }
}

void VideoViewer::stepDelay(bool subtitles, double by) {
  double now = subtitles ? _state->subtitleDelay() : _state->audioDelay();
  // Rounding to milliseconds keeps repeated steps from gathering binary error: 0.2 + 0.1 is stored
  // as 0.3, not 0.30000000000000004. A finer start is kept, so 0.08 steps to 0.18.
  double next = std::round((now + by) * 1000) / 1000;
  if (subtitles) _state->setSubtitleDelay(next);
  else _state->setAudioDelay(next);
  showMessage(*this, Message(std::string(subtitles ? "Subtitle delay " : "Audio delay ") + formatDelay(next), 1500));
}

// Limits come before the comparison, so pushing past an end is no change and saves nothing. The
// player follows at once, while the save waits on a timer.
void VideoViewer::setSubtitleLook(SubtitleLook look) {
  look.scale = std::clamp(look.scale, SubtitleLook::kMinScale, SubtitleLook::kMaxScale);
  look.position = std::clamp(look.position, SubtitleLook::kMinPosition, SubtitleLook::kMaxPosition);
  if (look == _look) return;
  _look = look;
  _state->player().setSubtitleScale(look.scale);
  _state->player().setSubtitlePosition(look.position);
  if (!_services.saveSubtitleLook) return;
  auto watch = _alive.watch();
  _lookSave.start(600, [this, watch] {
    // Reads _look when the timer fires, so the latest look is saved rather than the one from the
    // call that started it.
    if (watch) _services.saveSubtitleLook(_look);
  });
}

void VideoViewer::toggleFullScreen() {
  if (!_window) return;
  // The flag flips at once so the button responds; the window state event later sets it to what
  // the window really did.
  _fullScreen = !_fullScreen;
  if (_fullScreen) _window->fullscreen();
  else _window->unfullscreen();
  _controls->setFullScreen(_fullScreen);
}

namespace {
// Keeps the order of the choices, so a row's index in the sheet is also its index in the list it
// came from.
std::vector<SheetChoice> sheetChoices(const std::vector<TrackChoice>& choices) {
  std::vector<SheetChoice> out;
  for (const auto& c : choices) out.push_back({c.label, c.selected});
  return out;
}
}  // namespace

void VideoViewer::openAudioSheet() {
  auto choices = _state->audioChoices();
  auto watch = _alive.watch();
  // The callback holds its own copy of the choices, so a row still means the track it showed if
  // the state's list changes while the sheet is open.
  ChoiceSheet& sheet = openChoiceSheet(*this, "Select Audio Track", sheetChoices(choices), [this, watch, choices](size_t i) {
    if (watch && i < choices.size()) _state->chooseAudio(choices[i].id);
  });
  sheet.addExtra(*Gtk::manage(new DelayControl("Audio delay", _state->audioDelay(), [this, watch](double seconds) {
    if (watch) _state->setAudioDelay(seconds);
  })));
}

void VideoViewer::openSubtitleSheet() {
  // The file's own tracks first, then what the add-ons offer for it.
  auto tracks = _state->subtitleChoices();
  auto addons = _state->addonSubtitleChoices();
  std::vector<TrackChoice> all = tracks;
  all.insert(all.end(), addons.begin(), addons.end());
  auto watch = _alive.watch();
  // Marks where add-on rows begin. With 2 file tracks, index 1 is the second of them and index 3
  // is add-on subtitle 1, counted from 0.
  size_t fileCount = tracks.size();
  ChoiceSheet& sheet = openChoiceSheet(*this, "Select Subtitle", sheetChoices(all), [this, watch, tracks](size_t i) {
    if (watch && i < tracks.size()) _state->chooseSubtitle(tracks[i].id);
  });
  // Under the list: the delay, then the size and the height of the lines.
  auto* look = Gtk::manage(new Gtk::Grid());
  look->set_column_spacing(12);
  look->set_row_spacing(4);
  auto slider = [&](int row, const char* name, double min, double max, double value, double step,
                    std::function<void(double)> changed) {
    auto* label = Gtk::manage(new Gtk::Label(name));
    label->set_xalign(0);
    auto* scale = Gtk::manage(new Gtk::Scale(Gtk::ORIENTATION_HORIZONTAL));
    scale->set_name(name);
    scale->get_accessible()->set_name(name);
    scale->set_range(min, max);
    scale->set_increments(step, step * 5);
    scale->set_digits(0);
    // Set before the handler is connected, so filling in the current value does not count as a
    // change by the user.
    scale->set_value(value);
    scale->set_hexpand(true);
    scale->set_value_pos(Gtk::POS_RIGHT);
    scale->signal_value_changed().connect([scale, changed] { changed(scale->get_value()); });
    look->attach(*label, 0, row);
    look->attach(*scale, 1, row);
  };
  // The slider works in percent and the look in factors: 125 on the slider is stored as 1.25.
  slider(0, "Subtitle size", SubtitleLook::kMinScale * 100, SubtitleLook::kMaxScale * 100, _look.scale * 100, 5,
         [this, watch](double percent) {
           if (!watch) return;
           // Starts from the current look, not the one at opening, so moving one slider keeps what
           // the other has set.
           SubtitleLook next = _look;
           next.scale = percent / 100;
           setSubtitleLook(next);
         });
  slider(1, "Subtitle position", SubtitleLook::kMinPosition, SubtitleLook::kMaxPosition, _look.position, 1,
         [this, watch](double percent) {
           if (!watch) return;
           SubtitleLook next = _look;
           next.position = int(std::lround(percent));
           setSubtitleLook(next);
         });
  look->show_all();
  sheet.addExtra(*look);
  sheet.addExtra(*Gtk::manage(new DelayControl("Subtitle delay", _state->subtitleDelay(), [this, watch](double seconds) {
    if (watch) _state->setSubtitleDelay(seconds);
  })));
  ChoiceSheet* raw = &sheet;
  // The sheet can be closed while the viewer stays, so it needs a watch of its own beside the
  // viewer's.
  auto sheetWatch = sheet.watch();
  sheet.setActivateHandler([this, watch, sheetWatch, raw, fileCount](size_t i) {
    if (i < fileCount) return true;
    // An add-on subtitle is fetched first; the sheet stays until it plays, or shows why not.
    raw->setStatus("Loading the subtitle\u2026", false);
    // Everything is passed as a parameter, because the lambda object is gone before the fetch
    // ends. After the wait both watches are checked before the sheet is touched.
    auto load = [](VideoViewer* self, Alive::Watch watch, Alive::Watch sheetWatch, ChoiceSheet* sheet,
                   size_t index) -> Task<void> {
      auto failure = co_await self->_state->loadAddonSubtitle(index);
      if (!watch || !sheetWatch) co_return;
      if (failure) sheet->setStatus(*failure, true);
      else sheet->close();
    };
    spawn(load(this, watch, sheetWatch, raw, i - fileCount));
    return false;
  });
}

void VideoViewer::openSpeedSheet() {
  std::vector<SheetChoice> choices;
  double current = _state->player().state().speed;
  // Rates are compared with a tolerance. A speed outside the list, such as 1.1, leaves no row
  // marked.
  for (double rate : speeds()) choices.push_back({speedLabel(rate), std::abs(rate - current) < 1e-6});
  auto watch = _alive.watch();
  openChoiceSheet(*this, "Select Playback Speed", choices, [this, watch](size_t i) {
    if (watch && i < speeds().size()) _state->chooseSpeed(speeds()[i]);
  });
}

Task<std::shared_ptr<DocSource>> VideoViewer::openSeasons(SeasonsRequest request) {
  auto dialog = std::make_unique<DialogPage>("Seasons");
  // Ownership moves into showDialog() below; this pointer lets the body's callback close the
  // dialog with the chosen source.
  DialogPage* raw = dialog.get();
  Gtk::Widget* body = _services.seasonsBody(request, [raw](std::shared_ptr<DocSource> chosen) { raw->close(chosen); });
  if (body) {
    raw->content().pack_start(*body, true, true);
    body->show();
  }
  raw->addCloseAction("Close");
  auto task = showDialog<std::shared_ptr<DocSource>>(*this, std::move(dialog));
  auto result = co_await std::move(task);
  // A dialog closed without a choice gives a null source.
  co_return result ? *result : nullptr;
}

}  // namespace korvel
