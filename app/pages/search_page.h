#pragma once
// The root of the Search tab: the search field (the query is the page's own state, kept while
// another tab is shown).
#include "app/pages/tab_root_page.h"

namespace korvel {

class SearchPage : public TabRootPage {
 public:
  SearchPage();
  Gtk::SearchEntry& searchField() { return _field; }

 private:
  Gtk::SearchEntry _field;
};

}  // namespace korvel
