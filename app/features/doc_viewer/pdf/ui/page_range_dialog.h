#pragma once
// "Select Page Range": start and end sliders over 1..page count, labels rounded to whole pages.
// OK hands back the range as it stands; Cancel nothing.
#include <gtkmm.h>

#include <optional>
#include <utility>

#include "platform/core/task.h"
#include "platform/widgets/dialog.h"

namespace korvel {

using PageRange = std::pair<double, double>;

class PageRangeDialog : public DialogPage {
 public:
  explicit PageRangeDialog(int pageCount);
  PageRange range() const { return _range; }
  Gtk::Scale& startScale() { return _start; }
  Gtk::Scale& endScale() { return _end; }

 private:
  void changed(bool startMoved);

  int _pageCount;
  PageRange _range;
  Gtk::Scale _start{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Scale _end{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label _summary;
};

Task<std::optional<PageRange>> showPageRangeDialog(Gtk::Widget& from, int pageCount);

}  // namespace korvel
