#pragma once
// A block of markdown shown as wrapped, selectable text. Link taps go to the owner, which decides
// whether the target may open.
#include <gtkmm.h>

#include <functional>
#include <string>

namespace korvel {

class MarkdownView : public Gtk::Label {
 public:
  explicit MarkdownView(const std::string& markdown, std::function<void(const std::string&)> onLink = {});
  const std::string& source() const { return _source; }

 private:
  std::string _source;
  std::function<void(const std::string&)> _onLink;
};

}  // namespace korvel
