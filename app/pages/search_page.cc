#include "app/pages/search_page.h"

#include "platform/widgets/autofocus.h"

namespace korvel {

SearchPage::SearchPage() : TabRootPage("SearchPage", "Search") {
  _field.set_name("search-field");
  _field.set_placeholder_text("Search");
  _field.set_hexpand(true);
  pack_start(_field, false, false);
  _field.show();
  focusWhenShown(_field);
}

}  // namespace korvel
