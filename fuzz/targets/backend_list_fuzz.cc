// A backend list reply: a page or a ClientException (or a FormatError from the document itself).
#include "fuzz_reader.h"
#include "platform/backend/client_exception.h"
#include "platform/backend/result_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    auto list = korvel::readResultList(korvel::parseJsonDocument(text), "http://127.0.0.1/api/collections/x/records");
    (void)list;
  } catch (const korvel::FormatError&) {
  } catch (const korvel::ClientException& e) {
    (void)e.what();
  }
  return 0;
}
