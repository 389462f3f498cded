#pragma once
// The URI component encoders: what add-ons and record keys are built with, query values as forms
// write them, and parts no text can break out of (cache keys, route segments).
#include <string>
#include <string_view>

namespace korvel {

// The UTF-8 bytes of `text`, every byte but the ASCII letters and digits and - _ . ! ~ * ' ( )
// written as % and two upper-case hexadecimal digits (what JavaScript's encodeURIComponent gives).
std::string encodeUriComponent(std::string_view text);

// A query value the way forms and URI libraries write one (magnet links, the image proxy's
// address): a space as "+", every byte but the ASCII letters and digits and - . _ ~ as % and two
// upper-case hexadecimal digits.
std::string encodeQueryComponent(std::string_view text);

// Every byte but the ASCII letters and digits and - . _ ~ (a space too) as % and two upper-case
// hexadecimal digits.
std::string encodeUnreserved(std::string_view text);

}  // namespace korvel
