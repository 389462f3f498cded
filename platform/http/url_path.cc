/*
 * Percent-encodes text byte by byte into a single path segment, with a separate test for the two
 * segments that encoding cannot neutralise.
 */
#include "platform/http/url_path.h"

#include <cstring>

namespace korvel {

std::string encodePathSegment(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  if (text == "." || text == "..") return text == "." ? "%2E" : "%2E%2E";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    // strchr also finds the terminating NUL, so byte 0 is ruled out first and becomes %00.
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                (c != 0 && std::strchr("-._~!$&'()*+,;=:@", c) != nullptr);
    if (keep) {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

bool isDotSegment(std::string_view text) { return text == "." || text == ".."; }

}  // namespace korvel
