#pragma once
// The text rules of the account forms, shared by their states and any other form that asks for
// the same things.
#include <functional>
#include <optional>
#include <string>

namespace korvel {

// The message to show under a field, or nothing when its text is acceptable.
using TextRule = std::function<std::optional<std::string>(const std::string& text)>;

// `text` without leading and trailing white space (Unicode white space included).
std::string trimmed(const std::string& text);

// "Please enter your {hint}", the hint in lower case.
std::string genericMessage(const std::string& hint);

// A field that must hold something besides white space.
TextRule requiredText(std::string message);

// An e-mail address with the part after its last "@" in lower case: domains ignore case, while
// a server may match the local part exactly. A text without "@" comes back as it is.
std::string withLowerCaseDomain(const std::string& text);

// An address, matched against the text as typed: exactly one "@"; before it one or more
// characters, none a space or a control character; after it two or more labels joined by dots,
// each of letters (any script), digits and hyphens inside it, the last of two characters or
// more. The server checks the rest.
bool looksLikeEmail(const std::string& text);

}  // namespace korvel
