#pragma once
// The storage key of a watch-history record: the local row's "id" and the backend record's "id".
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// Percent-encoding of the UTF-8 bytes, leaving only A-Z a-z 0-9 - _ . ! ~ * ' ( ) unescaped.
std::string percentEncodeComponent(std::string_view text);
// SHA-1 of the UTF-8 bytes as 40 lower-case hexadecimal characters.
std::string calculateSha1(std::string_view text);
// "e(id):e(season):e(episode)", absent parts empty.
std::string watchHistoryKeyText(std::string_view id, const std::optional<std::string>& season,
                                const std::optional<std::string>& episode);
std::string watchHistoryKey(std::string_view id, const std::optional<std::string>& season,
                            const std::optional<std::string>& episode);

}  // namespace korvel
