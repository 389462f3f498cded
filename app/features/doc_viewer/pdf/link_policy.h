#pragma once
// Which link targets the program hands to the desktop: web pages and mail only. file:, custom
// handlers and anything a document could use to start a program are refused.
#include <string>

namespace korvel {
bool isOpenableUrl(const std::string& url);
}  // namespace korvel
