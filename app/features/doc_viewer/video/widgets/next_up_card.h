#pragma once
// The card over the picture while auto-play counts down to the next episode: "Next episode in
// 10 s", the episode, and "Play now" and "Cancel".
#include <gtkmm.h>

#include <functional>
#include <string>

namespace korvel {

class NextUpCard : public Gtk::Box {
 public:
  NextUpCard(std::function<void()> playNow, std::function<void()> cancel);
  void show(const std::string& countdown, const std::string& episode);
  std::string countdownText() const { return _countdown.get_text(); }
  Gtk::Button& playNowButton() { return _playNow; }
  Gtk::Button& cancelButton() { return _cancel; }

 private:
  Gtk::Label _countdown, _episode;
  Gtk::Box _buttons{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Button _playNow{"Play now"}, _cancel{"Cancel"};
};

}  // namespace korvel
