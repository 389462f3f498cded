#pragma once
// The bar at the top of the viewers and sheets: a leading button (back or close) and a title.
#include <gtkmm.h>

#include <functional>
#include <string>

namespace korvel {

class ViewerAppBar : public Gtk::Box {
 public:
  enum class Leading { Back, Close, None };
  // Without `onLeading` the button closes the page holding the bar.
  ViewerAppBar(const std::string& title, Leading leading = Leading::Back, std::function<void()> onLeading = {});

  void setTitle(const std::string& title) { _title.set_text(title); }
  Gtk::Label& title() { return _title; }
  Gtk::Button& leadingButton() { return _leading; }

 private:
  Gtk::Button _leading;
  Gtk::Label _title;
  std::function<void()> _onLeading;
};

}  // namespace korvel
