#pragma once
// The three states of an asynchronously produced value.
#include <exception>
#include <optional>
#include <string>

#include "platform/backend/client_exception.h"
#include "platform/backend/failure_message.h"

namespace korvel {

enum class AsyncStatus { Loading, Error, Data };

template <typename T>
struct AsyncValue {
  AsyncStatus status = AsyncStatus::Loading;
  std::optional<T> data;   // kept while a re-run is loading
  std::string error;       // the failure's text when status is Error
  std::exception_ptr exception;

  bool loading() const { return status == AsyncStatus::Loading; }
  bool hasError() const { return status == AsyncStatus::Error; }
  bool hasData() const { return status == AsyncStatus::Data; }
};

// A failure's text. A backend failure reads in words a user can act on (its raw reply belongs in
// the log only); any other failure keeps its own text.
inline std::string describe(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const ClientException&) {
    return failureMessage(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace korvel
