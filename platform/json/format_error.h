#pragma once
// Raised by strict JSON readers; the message names the key and what was wrong.
#include <stdexcept>
#include <string>

namespace korvel {
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
}  // namespace korvel
