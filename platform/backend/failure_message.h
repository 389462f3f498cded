#pragma once
// One reading of a failed backend call for every screen: what kind of failure it was, the words a
// user can act on, and the raw text for the log. Screens put their own prefix ("Error: ",
// "Error loading profile: ") in front of failureMessage().
#include <exception>
#include <string>

namespace korvel {

enum class FailureKind {
  WrongCredentials,  // a 400 from auth-with-password
  NoAnswer,          // connected, but no reply within the limit
  Unreachable,       // no connection to the server at all
  ServerProblem,     // a 5xx
  Unreadable,        // a reply that cannot be read (not JSON, missing keys, too large)
  Refused,           // another 4xx: the server's own message says why
  Cancelled,         // the caller gave up; nothing to show
  Other,             // not a backend failure; its own text is the message
};

FailureKind failureKind(std::exception_ptr error);

inline constexpr const char* kWrongCredentialsMessage = "Invalid username or password";
inline constexpr const char* kNoAnswerMessage = "The server did not answer. Check your connection and try again.";
inline constexpr const char* kUnreadableMessage = "The server sent a reply Korvel cannot read.";

// The plain words for a failure: a ClientException, an HttpError or a FormatError read as above;
// anything else is the program's own failure and keeps its text. The host named for "Cannot reach the server at {host}." is taken
// from the failed request's URL; the overload names it for failures that carry none (an HttpError
// thrown outside the backend client).
std::string failureMessage(std::exception_ptr error);
std::string failureMessage(std::exception_ptr error, const std::string& host);

// The raw text of a failure for the log: the exception's own text with any token or password in a
// URL query or JSON body masked.
std::string failureLogText(std::exception_ptr error);

// "host" or "host:port" of a URL; "" when it has none.
std::string hostOfUrl(const std::string& url);

}  // namespace korvel
