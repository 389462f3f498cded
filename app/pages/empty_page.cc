/*
 * Builds a named blank page that expands into the room available.
 */
#include "app/pages/empty_page.h"

namespace korvel {

EmptyPage::EmptyPage(const std::string& name) {
  set_name(name);
  set_hexpand(true);
  set_vexpand(true);
}

}  // namespace korvel
