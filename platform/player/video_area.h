#pragma once
// The picture of a Player: a GLArea that libmpv's render API draws into. The render context is
// made when the area is realized and freed on this (UI) thread when the area goes or the player is
// disposed, whichever comes first.
#include <gtkmm.h>

#include <memory>

#include "platform/player/player.h"

namespace korvel::player {

class VideoArea : public Gtk::GLArea, private Player::Renderer {
 public:
  explicit VideoArea(std::shared_ptr<Player> player);
  ~VideoArea() override;

  // Video frames drawn so far (for tests and the first-frame benchmark).
  uint64_t framesDrawn() const { return _frames; }
  bool hasRenderContext() const { return _render != nullptr; }
  sigc::signal<void()>& signalFrameDrawn() { return _frameDrawn; }

 private:
  void on_realize() override;
  void on_unrealize() override;
  bool on_render(const Glib::RefPtr<Gdk::GLContext>& context) override;
  void makeRenderContext();
  void releaseRenderer() override;
  static void onUpdate(void* data);

  std::shared_ptr<Player> _player;
  mpv_render_context* _render = nullptr;
  struct Link;
  std::shared_ptr<Link> _link;  // what libmpv's update callback reaches, from its own thread
  sigc::connection _started;
  uint64_t _frames = 0;
  bool _frameQueued = false;  // libmpv said a new frame is ready
  sigc::signal<void()> _frameDrawn;
};

}  // namespace korvel::player
