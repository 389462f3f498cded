#pragma once
// What the document viewer shows when the engine found no peer with the torrent's file list in
// time: the message, "Retry" and "Close".
#include <gtkmm.h>

#include <functional>

namespace korvel {

class NoPeersMessage : public Gtk::Box {
 public:
  NoPeersMessage(std::function<void()> retry, std::function<void()> close);

  Gtk::Button& retryButton() { return _retry; }
  Gtk::Button& closeButton() { return _close; }

 private:
  Gtk::Label _text;
  Gtk::Box _buttons{Gtk::ORIENTATION_HORIZONTAL, 12};
  Gtk::Button _retry{"Retry"};
  Gtk::Button _close{"Close"};
};

}  // namespace korvel
