/*
 * Sorts a caught exception into a failure kind, words for the user or masked text for the log. The
 * public functions rethrow the pointer to learn the exception's type. A ClientException goes
 * through kindOf(), which hands a status of 0 with a stored cause on to kindOfTransport(), so an
 * HttpError is read the same way whether it arrives wrapped or bare.
 */
#include "platform/backend/failure_message.h"

#include <glib.h>

#include <regex>

#include "platform/backend/client_exception.h"
#include "platform/core/cancel_scope.h"
#include "platform/http/http_client.h"
#include "platform/json/format_error.h"

namespace korvel {

namespace {

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Cuts the query and fragment, so that a test on the end of the path still matches when the URL
// has parameters.
std::string pathOf(const std::string& url) {
  std::string path = url;
  if (auto q = path.find_first_of("?#"); q != std::string::npos) path.resize(q);
  return path;
}

// The cause must not be null, since rethrowing a null pointer is undefined; kindOf() tests it
// first. A cause that is not an HttpError falls through to Unreachable.
FailureKind kindOfTransport(std::exception_ptr cause) {
  try {
    std::rethrow_exception(cause);
  } catch (const HttpError& e) {
    switch (e.kind()) {
      case HttpError::Kind::TimedOut: return FailureKind::NoAnswer;
      case HttpError::Kind::TooLarge: return FailureKind::Unreadable;
      case HttpError::Kind::Cancelled: return FailureKind::Cancelled;
      case HttpError::Kind::Transport: return FailureKind::Unreachable;
    }
  } catch (...) {
  }
  return FailureKind::Unreachable;
}

FailureKind kindOf(const ClientException& e) {
  // The abort flag comes before the status because a cancelled request also has status 0, and
  // without a cause it would read as Unreachable.
  if (e.isAbort()) return FailureKind::Cancelled;
  int status = e.statusCode();
  if (status == 0) return e.cause() ? kindOfTransport(e.cause()) : FailureKind::Unreachable;
  // This must precede the general 4xx test: a 400 from the sign-in path means wrong credentials,
  // while a 400 from any other path is Refused.
  if (status == 400 && endsWith(pathOf(e.url()), "/auth-with-password")) return FailureKind::WrongCredentials;
  if (status >= 500) return FailureKind::ServerProblem;
  if (status >= 400) return FailureKind::Refused;
  // A success status that still failed: the reply could not be read.
  return FailureKind::Unreadable;
}

// The server's own words for a refused request: the first field's message, else the reply's.
std::string serverWords(const ClientException& e) {
  const auto& response = e.response();
  auto data = response.find("data");
  if (data != response.end() && data->is_object()) {
    // The JSON object iterates in key order, not in the reply's order: with messages for both
    // "username" and "email", the one for "email" is returned. Fields without a usable message are
    // passed over.
    for (auto it = data->begin(); it != data->end(); ++it) {
      if (it->is_object()) {
        auto m = it->find("message");
        if (m != it->end() && m->is_string() && !m->get<std::string>().empty()) return m->get<std::string>();
      }
    }
  }
  auto message = response.find("message");
  if (message != response.end() && message->is_string() && !message->get<std::string>().empty())
    return message->get<std::string>();
  return "The server refused the request (" + std::to_string(e.statusCode()) + ").";
}

std::string unreachable(const std::string& host) {
  if (host.empty()) return "Cannot reach the server.";
  return "Cannot reach the server at " + host + ".";
}

}  // namespace

std::string hostOfUrl(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return {};
  std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  // GLib returns an IPv6 host without its brackets. They are put back so the port stays distinct:
  // "::1" with port 8090 becomes "[::1]:8090".
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  // The port is -1 when the URL names none, and then only the host is returned.
  int port = g_uri_get_port(uri);
  if (!host.empty() && port > 0) host += ":" + std::to_string(port);
  g_uri_unref(uri);
  return host;
}

FailureKind failureKind(std::exception_ptr error) {
  if (!error) return FailureKind::Other;
  try {
    std::rethrow_exception(error);
  } catch (const ClientException& e) {
    return kindOf(e);
  } catch (const Cancellation&) {
    return FailureKind::Cancelled;
  } catch (const HttpError&) {
    // The exception being handled is passed on as a pointer, which keeps the mapping of HttpError
    // kinds in one place.
    return kindOfTransport(std::current_exception());
  } catch (const FormatError&) {
    return FailureKind::Unreadable;
  } catch (...) {
    return FailureKind::Other;
  }
}

std::string failureMessage(std::exception_ptr error) { return failureMessage(error, {}); }

// The ClientException handler has to stand before the one for std::exception, its base class, or a
// backend failure would show its raw text.
std::string failureMessage(std::exception_ptr error, const std::string& host) {
  if (!error) return {};
  std::string where = host;
  try {
    std::rethrow_exception(error);
  } catch (const ClientException& e) {
    // A host given by the caller wins over the one in the failed URL.
    if (where.empty()) where = hostOfUrl(e.url());
    switch (kindOf(e)) {
      case FailureKind::WrongCredentials: return kWrongCredentialsMessage;
      case FailureKind::NoAnswer: return kNoAnswerMessage;
      case FailureKind::Unreachable: return unreachable(where);
      case FailureKind::ServerProblem:
        return "The server had a problem (" + std::to_string(e.statusCode()) + "). Try again later.";
      case FailureKind::Unreadable: return kUnreadableMessage;
      case FailureKind::Refused: return serverWords(e);
      case FailureKind::Cancelled: return "Cancelled";
      case FailureKind::Other: break;
    }
    // Reached only through Other, which kindOf() does not return at present; it keeps the function
    // returning text if a kind is added.
    return kUnreadableMessage;
  } catch (const Cancellation&) {
    return "Cancelled";
  } catch (const HttpError&) {
    switch (kindOfTransport(std::current_exception())) {
      case FailureKind::NoAnswer: return kNoAnswerMessage;
      case FailureKind::Unreadable: return kUnreadableMessage;
      case FailureKind::Cancelled: return "Cancelled";
      // Unreachable is the one kind left here. An HttpError gives no URL to this code, so without
      // a host from the caller the sentence names none.
      default: return unreachable(where);
    }
  } catch (const FormatError&) {
    return kUnreadableMessage;
  } catch (const std::exception& e) {
    // The program's own checks ("Nobody is signed in", a file too large) already speak plainly.
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

std::string failureLogText(std::exception_ptr error) {
  if (!error) return {};
  std::string text;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
    text = "unknown failure";
  }
  // A file URL may carry a token in its query, and a reply could echo a field back.
  static const std::regex query(R"re(((?:token|password|passwordConfirm|oldPassword)=)[^&"\s]*)re", std::regex::icase);
  // The value part steps over escaped characters, so a quote inside a password, written \" in
  // JSON, does not end the match early and leave the rest readable.
  static const std::regex field(R"re(("(?:token|password|passwordConfirm|oldPassword)"\s*:\s*)"(?:[^"\\]|\\.)*")re",
                                std::regex::icase);
  // "token=abc&thumb=1" becomes "token=***&thumb=1": the key is kept, and the match stops at the
  // next parameter, quote or space.
  text = std::regex_replace(text, query, "$1***");
  text = std::regex_replace(text, field, "$1\"***\"");
  return text;
}

}  // namespace korvel
