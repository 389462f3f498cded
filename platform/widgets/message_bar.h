#pragma once
// Message bars: one short text at the bottom of the window for a while, optionally with one
// action. One at a time: a new message replaces the one shown. A message under the pointer or
// holding the keyboard focus stays until both have left it (and a short while after).
#include <gtkmm.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/core/timer.h"

namespace korvel {

enum class MessageKind { Normal, Error, Success };

struct Message {
  Message(std::string text, unsigned durationMs = 4000, MessageKind kind = MessageKind::Normal,
          std::string actionLabel = {}, std::function<void()> action = {})
      : text(std::move(text)), durationMs(durationMs), kind(kind), actionLabel(std::move(actionLabel)),
        action(std::move(action)) {}
  std::string text;
  unsigned durationMs;
  MessageKind kind;
  std::string actionLabel;  // empty: no action
  std::function<void()> action;
};

// Wraps the window's content (its main child) and shows messages over it.
class MessageBarHost : public Gtk::Overlay {
 public:
  MessageBarHost();

  void showMessage(Message message);
  void hideMessage();
  bool showing() const { return _revealer.get_visible(); }
  // How long a held message stays once the pointer and the focus have left it.
  static constexpr unsigned kLingerMs = 1500;
  std::string text() const { return _label.get_text(); }

  // The nearest host holding `widget`, or null.
  static MessageBarHost* of(Gtk::Widget& widget);

  // Whatever floats over the bottom edge (the narrow tab bar) reserves its height, so messages
  // sit above it instead of covering it, for as long as the reservation lives.
  class Reservation {
   public:
    Reservation() = default;
    Reservation(Reservation&& o) noexcept : _host(std::move(o._host)), _id(o._id) { o._id = 0; }
    Reservation& operator=(Reservation&& o) noexcept;
    ~Reservation() { release(); }
    void release();

   private:
    friend class MessageBarHost;
    struct Shared;
    Reservation(std::weak_ptr<Shared> host, int id) : _host(std::move(host)), _id(id) {}
    std::weak_ptr<Shared> _host;
    int _id = 0;
  };
  Reservation reserveBottom(int px);
  int bottomInset() const;

 private:
  void expire();
  bool held() const;

  Gtk::Revealer _revealer;
  Gtk::EventBox _events;
  Gtk::Box _bar{Gtk::ORIENTATION_HORIZONTAL, 12};
  bool _hovered = false;
  bool _expired = false;
  Gtk::Label _label;
  Gtk::Button _action;
  std::function<void()> _onAction;
  Timer _timer;
  std::shared_ptr<Reservation::Shared> _reserved;
};

// Shows `message` on the nearest host above `from`; without one the text goes to the log.
void showMessage(Gtk::Widget& from, Message message);

}  // namespace korvel
