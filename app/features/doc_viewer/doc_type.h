#pragma once
// The kinds of document a viewer can show, and the kind an extension names.
#include <string>
#include <string_view>

namespace korvel {

enum class DocType { pdf, video, audio, photo, unknown };

// "DocType." followed by the member's name, e.g. "DocType.pdf".
std::string toString(DocType type);

// `extension` has no dot and is already lower-cased; matching is exact.
DocType getTypeFromExtension(std::string_view extension);

}  // namespace korvel
