/*
 * Builds a tab's page as a box with margins and one left-aligned title; the caller's `name`
 * becomes the widget name, and the shared style is ensured first.
 */
#include "app/pages/tab_root_page.h"

#include "app/pages/page_style.h"

namespace korvel {

TabRootPage::TabRootPage(const std::string& name, const std::string& title) {
  ensurePageStyle();
  set_name(name);
  set_spacing(16);
  set_margin_top(24);
  set_margin_start(24);
  set_margin_end(24);
  _title.set_text(title);
  _title.set_name("page-title");
  _title.set_xalign(0);
  _title.get_style_context()->add_class("korvel-page-title");
  pack_start(_title, false, false);
  _title.show();
}

}  // namespace korvel
