// The persisted session text and a token's "exp": a session or nothing, never a crash; an expiry
// that reads is finite.
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/backend/session_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (auto session = korvel::readSessionText(text)) {
    if (!session->second.is_object()) std::abort();
    if (auto exp = korvel::tokenExpiryOf(session->first); exp && !std::isfinite(*exp)) std::abort();
  }
  if (auto exp = korvel::tokenExpiryOf(text); exp && !std::isfinite(*exp)) std::abort();
  return 0;
}
