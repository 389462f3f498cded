#include "app/features/library/capitalize.h"

#include <glib.h>

namespace korvel {

std::string capitalize(const std::string& text) {
  if (text.empty()) return "";
  // Invalid UTF-8 would make the GLib case functions read past characters.
  if (!g_utf8_validate(text.data(), gssize(text.size()), nullptr)) return text;
  const char* rest = g_utf8_next_char(text.data());
  gchar* head = g_utf8_strup(text.data(), rest - text.data());
  gchar* tail = g_utf8_strdown(rest, -1);
  std::string out = std::string(head) + tail;
  g_free(head);
  g_free(tail);
  return out;
}

}  // namespace korvel
