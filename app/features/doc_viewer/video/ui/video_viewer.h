#pragma once
// The built-in video player, the document viewer's body for videos: the picture, the control
// overlay, the track and speed sheets, keyboard control, full screen, and the display kept awake
// while a video plays. Its back button closes the page that holds it.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/features/doc_viewer/video/video_viewer_state.h"
#include "app/features/doc_viewer/video/widgets/video_controls.h"
#include "app/utils/subtitle_look.h"
#include "platform/core/timer.h"
#include "platform/embed/method_channel.h"
#include "platform/player/video_area.h"

namespace korvel {

struct VideoViewerServices {
  std::shared_ptr<BaseWatchHistory> watchHistory;
  PlaybackConfig config;
  embed::MethodChannel* windowManager = nullptr;
  std::function<Task<LanguageList>()> languages = [] { return loadLanguages(); };
  // The body of the "Seasons" dialog for `request`; it calls `choose` with the source picked.
  // Without one the viewer offers no seasons.
  std::function<Gtk::Widget*(const SeasonsRequest& request, std::function<void(std::shared_ptr<DocSource>)> choose)>
      seasonsBody;
  VideoViewerState::Options options;
  VideoControls::Options controls;
  // Subtitle size and height as the user last set them, and where a change goes (the user's
  // record); unset: changes hold for this viewer only.
  SubtitleLook subtitleLook;
  std::function<void(SubtitleLook)> saveSubtitleLook;

  // What the running program provides: the process-wide watch history, the signed-in user's
  // preferences (the defaults when unreadable) and the window-manager channel.
  static VideoViewerServices fromApp();
};

// `item`, `library` and `season` are needed for the seasons.
class VideoViewer : public Gtk::Box {
 public:
  VideoViewer(std::shared_ptr<DocSource> source, std::optional<Meta> item,
                  std::shared_ptr<BaseConnectionService> connection, std::optional<std::string> season,
                  std::optional<std::string> library, VideoViewerServices services);
  explicit VideoViewer(std::shared_ptr<DocSource> source)
      : VideoViewer(std::move(source), std::nullopt, nullptr, std::nullopt, std::nullopt,
                        VideoViewerServices::fromApp()) {}
  ~VideoViewer() override;

  VideoViewerState& state() { return *_state; }
  player::VideoArea& videoArea() { return *_area; }
  VideoControls& controls() { return *_controls; }
  class NextUpCard& nextUpCard() { return *_nextUp; }
  class TorrentStats* torrentStats() { return _torrentStats; }
  bool inhibiting() const { return _inhibit != 0; }
  // Whether the video went to another application instead of playing here.
  bool handedOff() const { return _handedOff; }

  void openAudioSheet();
  void openSubtitleSheet();
  void openSpeedSheet();
  void toggleFullScreen();
  void setSubtitleLook(SubtitleLook look);
  const SubtitleLook& subtitleLook() const { return _look; }

  // The rates the desktop speed sheet offers.
  static const std::vector<double>& speeds();
  static std::string speedLabel(double rate);  // 1.0x, 0.75x, 2.5x

 private:
  bool onKey(GdkEventKey* event);
  void stepDelay(bool subtitles, double by);
  void onPlaying(bool playing);
  void attachToWindow();
  void detachFromWindow();
  bool tryExternalPlayer();
  void closeHolder();
  bool onTop();
  Task<std::shared_ptr<DocSource>> openSeasons(SeasonsRequest request);

  VideoViewerServices _services;
  std::unique_ptr<VideoViewerState> _state;
  Gtk::Overlay _overlay;
  player::VideoArea* _area = nullptr;
  VideoControls* _controls = nullptr;
  class NextUpCard* _nextUp = nullptr;
  Gtk::Spinner _spinner;
  class TorrentStats* _torrentStats = nullptr;  // a torrent's statistics, shown while it buffers
  Gtk::Window* _window = nullptr;
  sigc::connection _keys, _motion, _windowState, _playing, _buffering, _changed, _controlsShown;
  SubtitleLook _look;
  Timer _lookSave;  // one save once the slider rests
  guint _inhibit = 0;
  bool _fullScreen = false;
  bool _handedOff = false;
  Alive _alive;
};

}  // namespace korvel
