#include "platform/widgets/focus_order.h"

namespace korvel {

void setFocusOrder(Gtk::Container& container, std::initializer_list<Gtk::Widget*> children) {
  GList* chain = nullptr;
  for (Gtk::Widget* child : children) chain = g_list_append(chain, child->gobj());
  // The explicit chain is deprecated in favour of GTK 4's model; GTK 3 has nothing else.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_container_set_focus_chain(container.gobj(), chain);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_list_free(chain);
}

}  // namespace korvel
