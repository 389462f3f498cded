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

// The e-mail pattern ^[\w-.]+@([\w-]+\.)+[\w-]{2,4}$ (\w: ASCII letters, digits, "_"), matched
// against the text as typed.
bool looksLikeEmail(const std::string& text);

}  // namespace korvel
