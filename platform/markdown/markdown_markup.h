#pragma once
// Markdown (CommonMark with tables and strikethrough) into the markup a GTK label shows. Raw HTML
// in the source is never passed through: it shows as the text it is.
#include <string>

namespace korvel {
std::string markdownToMarkup(const std::string& markdown);
}  // namespace korvel
