#pragma once
// URLs as a log line or an error text may show them. Add-on addresses carry the user's keys in
// their query and in a configuration path segment, and transport errors (libsoup's, GIO's, our
// own time limits) repeat the address they failed on, so every such text goes through here.
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// What stands in for a hidden part.
inline constexpr std::string_view kRedacted = "\u2026";

// `url` with its user part, every query value and its own path replaced by "…", its fragment
// dropped. The own path is everything before the add-on protocol's resource part (the last
// "/manifest.json", "/catalog/", "/meta/", "/stream/", "/subtitles/", "/configure"), which is
// kept; a path without one is hidden whole. Secrets (below) are hidden wherever they are. Text
// that is not an absolute URL gives "<URL>".
std::string redactUrl(std::string_view url);

// `text` (an error message, a log line) with every absolute URL in it redacted as above, every
// part of `url` that redactUrl hides (as written and percent-decoded, when at least 3 bytes long),
// and every secret, given or registered, replaced by "…".
std::string redactText(std::string_view text, std::string_view url = {},
                       const std::vector<std::string>& secrets = {});

// A secret of this process (a header value a local service checks) hidden by every redaction from
// now on. Empty texts are ignored. Safe from any thread.
void addRedactedSecret(std::string secret);

}  // namespace korvel
