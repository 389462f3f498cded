/*
 * Pages reach their stack through a back pointer; closing a page is left to its Navigator, and a
 * page on no stack ignores the request.
 */
#include "platform/router/page.h"

#include "platform/router/navigator.h"

namespace korvel {

Page::Page() : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {}

Page::~Page() = default;

void Page::close(std::any result) {
  if (_navigator) _navigator->close(*this, std::move(result));
}

Page* Page::of(Gtk::Widget& widget) {
  // The climb starts at the widget itself, so a page finds itself.
  for (Gtk::Widget* w = &widget; w; w = w->get_parent())
    if (auto* page = dynamic_cast<Page*>(w)) return page;
  return nullptr;
}

WidgetPage::WidgetPage(Gtk::Widget* child, const std::string& name) {
  set_name(name);
  child->set_hexpand(true);
  child->set_vexpand(true);
  pack_start(*child, true, true);
  child->show();
}

}  // namespace korvel
