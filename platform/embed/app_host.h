#pragma once
// What the app library sees of the view that hosts it.
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <string>
#include <vector>

#include "platform/core/alive.h"
#include "platform/embed/method_channel.h"

namespace korvel::embed {

class AppHost {
 public:
  virtual ~AppHost() = default;
  virtual void setRoot(Gtk::Widget& widget) = 0;                // the app's root widget fills the view
  virtual Gtk::Window* window() = 0;                             // toplevel, may be null in headless tests
  virtual MethodChannel& channel(const std::string& name) = 0;  // registry lookup; creates if missing
  virtual const std::vector<std::string>& entryArguments() const = 0;
  // Folder of the bundled assets (data/languages.json, fonts); empty when the host has none.
  virtual std::string assetsPath() const { return {}; }

  // Expires when the host goes (the window closed): work the app started checks it after every
  // wait before touching the host again.
  Alive::Watch lifetime() const { return _alive.watch(); }

 private:
  Alive _alive;
};

}  // namespace korvel::embed

// The app library exports this one entry routine.
extern "C" void korvel_app_main(korvel::embed::AppHost* host);
