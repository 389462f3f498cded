#pragma once
// The text rules of the account forms.
#include <optional>
#include <string>

#include "platform/widgets/form.h"

namespace korvel {

// `text` without leading and trailing white space (Unicode white space included).
std::string trimmed(const std::string& text);

// "Please enter your {hint}", the hint in lower case.
std::string genericMessage(const std::string& hint);

// A field that must hold something besides white space.
Validator requiredText(std::string message);

// The e-mail pattern ^[\w-.]+@([\w-]+\.)+[\w-]{2,4}$ (\w: ASCII letters, digits, "_"), matched
// against the text as typed.
bool looksLikeEmail(const std::string& text);

}  // namespace korvel
