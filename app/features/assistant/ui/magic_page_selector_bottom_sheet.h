#pragma once
// "Select 📃": the current page, a range, or all pages. Closes with the page list (1-based).
#include <gtkmm.h>

#include "app/features/doc_viewer/ui/viewer_app_bar.h"
#include "platform/core/alive.h"
#include "platform/router/page.h"

namespace korvel {

class MagicPageSelectorBottomSheet : public Page {
 public:
  MagicPageSelectorBottomSheet(int currentPage, int pageCount);

 private:
  void rangeChosen();
  int _current, _count;
  ViewerAppBar _bar;
  Gtk::ListBox _list;
  Alive _alive;
};

}  // namespace korvel
