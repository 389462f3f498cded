#pragma once
// One path segment built from outside text (an add-on's content type, an item id), so no id can
// end or leave the path it is put in.
#include <string>
#include <string_view>

namespace korvel {

// RFC 3986's segment characters kept as they are (unreserved, sub-delims, ':' and '@', so
// "tt0944947:1:2" and "kitsu:1" stay readable); every other byte ('/', '?', '#', '%', a space,
// non-ASCII bytes) as % and two upper-case hexadecimal digits. The empty text stays empty.
// "." and ".." come out as "%2E" and "%2E%2E", which URI libraries (GLib's among them) still read
// as steps of the path: a caller that puts outside text in a segment of its own refuses those
// (isDotSegment).
std::string encodePathSegment(std::string_view text);

// "." or "..": a segment that no encoding keeps from moving the path.
bool isDotSegment(std::string_view text);

}  // namespace korvel
