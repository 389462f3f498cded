#pragma once
// Which link targets the program hands to the desktop: web pages and mail only. file:, custom
// handlers and anything a document could use to start a program are refused.
#include <string>

namespace korvel {
bool isOpenableUrl(const std::string& url);
// A mailto: link as handed on: the address and only the subject, body, cc and bcc headers; any
// other (attach=, from=, …) is dropped, so a document cannot make the mail program attach a file.
// Other links come back unchanged.
std::string withSafeMailHeaders(const std::string& url);
}  // namespace korvel
