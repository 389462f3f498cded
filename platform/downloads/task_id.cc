/*
 * Folds each byte into a 64-bit state, xor before multiply, with unsigned wraparound intended.
 */
#include "platform/downloads/task_id.h"

#include <cstdint>

namespace korvel {

std::string calculateHash(std::string_view text) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return std::to_string(h);
}

}  // namespace korvel
