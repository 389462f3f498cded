#pragma once
// The position slider of the player: the played part, the buffered part behind it, and a seek
// when the user lets go (not on every step of a drag).
#include <gtkmm.h>

#include <functional>

namespace korvel {

class SeekBar : public Gtk::Scale {
 public:
  SeekBar();
  // Position, duration and buffered end in seconds; ignored while the user drags.
  void update(double position, double duration, double bufferedUntil);
  std::function<void(double seconds)> onSeek;
  bool dragging() const { return _dragging; }

 private:
  bool _dragging = false;
  bool _updating = false;
};

}  // namespace korvel
