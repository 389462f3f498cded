#pragma once
// An add-on's logo at 40 × 40 through the program's image loader; the puzzle-piece symbol when
// there is none or it cannot be read.
#include <gtkmm.h>

#include <optional>
#include <string>

#include "platform/core/alive.h"
#include "platform/core/cancel_scope.h"
#include "platform/core/task.h"

namespace korvel {

class AddonLogo : public Gtk::Image {
 public:
  explicit AddonLogo(const std::optional<std::string>& url, int size = 40);
  bool showsFallback() const { return _fallback; }

 private:
  Task<void> load(std::string url);
  void showFallback();

  int _size;
  bool _fallback = true;
  Alive _alive;
  CancelScope _scope;
};

}  // namespace korvel
