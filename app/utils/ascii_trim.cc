/*
 * Moves an index inwards from each end; for blank text they meet and the result is empty.
 */
#include "app/utils/ascii_trim.h"

#include <glib.h>

namespace korvel {

std::string asciiTrimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && g_ascii_isspace(s[a])) ++a;
  while (b > a && g_ascii_isspace(s[b - 1])) --b;
  return s.substr(a, b - a);
}

}  // namespace korvel
