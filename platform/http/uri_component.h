#pragma once
// The one URI component encoder: the UTF-8 bytes of `text`, every byte but the ASCII letters and
// digits and - _ . ! ~ * ' ( ) written as % and two upper-case hexadecimal digits (what
// JavaScript's encodeURIComponent gives, which add-ons and record keys are built with).
#include <string>
#include <string_view>

namespace korvel {

std::string encodeUriComponent(std::string_view text);

}  // namespace korvel
