/*
 * Two ways of percent-encoding: encodeUriComponent leaves the work to GLib, piece by piece, while
 * the other two encoders share one byte loop and differ only in how a space comes out.
 */
#include "platform/http/uri_component.h"

#include <glib.h>

namespace korvel {

std::string encodeUriComponent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // GLib stops at a NUL byte, so the text goes through in NUL-free pieces.
  while (true) {
    // With no NUL left, nul is npos and substr takes the whole rest. "a\0b" becomes "a%00b".
    size_t nul = text.find('\0');
    std::string piece(text.substr(0, nul));
    gchar* escaped = g_uri_escape_string(piece.c_str(), "!*'()", FALSE);
    out += escaped;
    g_free(escaped);
    if (nul == std::string_view::npos) break;
    out += "%00";
    text.remove_prefix(nul + 1);
  }
  return out;
}

namespace {
std::string keepUnreserved(std::string_view text, bool spaceAsPlus) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // The unsigned type keeps bytes from 0x80 up positive, so c >> 4 stays within hex: 0xC3 gives
  // "%C3".
  for (unsigned char c : text) {
    if (g_ascii_isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += char(c);
    } else if (c == ' ' && spaceAsPlus) {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}
}  // namespace

std::string encodeQueryComponent(std::string_view text) { return keepUnreserved(text, true); }

std::string encodeUnreserved(std::string_view text) { return keepUnreserved(text, false); }

}  // namespace korvel
