// A Content-Type value (up to the first newline) and a body: the charset reads or is "", and the
// decoded text is always valid UTF-8.
#include <glib.h>

#include <cstdlib>
#include <string>

#include "platform/http/http_client.h"

namespace {
// UTF-8 apart from NUL bytes, which the decoders keep and g_utf8_validate refuses.
bool validText(const std::string& text) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t nul = text.find('\0', start);
    size_t end = nul == std::string::npos ? text.size() : nul;
    if (!g_utf8_validate(text.data() + start, gssize(end - start), nullptr)) return false;
    if (nul == std::string::npos) break;
    start = nul + 1;
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  auto nl = input.find('\n');
  std::string contentType = input.substr(0, nl);
  std::string body = nl == std::string::npos ? std::string() : input.substr(nl + 1);
  if (contentType.find('\0') != std::string::npos) return 0;  // no header value holds one
  std::string charset = korvel::charsetOf(contentType);
  std::string decoded = korvel::decodeText(body, charset);
  if (!validText(decoded)) std::abort();
  if (!validText(korvel::bodyText(body, contentType))) std::abort();
  return 0;
}
