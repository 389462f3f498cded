#pragma once
// Task ids derived from a URL: the same text gives the same id in every run, since records
// outlive the process and are matched to streams by it.
#include <string>
#include <string_view>

namespace korvel {

// 64-bit FNV-1a of the bytes, in decimal.
std::string calculateHash(std::string_view text);

}  // namespace korvel
