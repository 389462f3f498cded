/*
 * Reads the chosen pages as one job on the document's queue, then cuts the joined text to a budget
 * of characters, not bytes.
 */
#include "app/features/assistant/document_text.h"

#include <glib.h>

namespace korvel {

DocumentText cutToBudget(std::string text, size_t budget) {
  glong length = g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size()));
  if (static_cast<size_t>(length) <= budget) return {std::move(text), false};
  // The budget counts code points: for "aéb" and a budget of 2, end lies 3 bytes in, so the é
  // stays whole.
  const char* end = g_utf8_offset_to_pointer(text.c_str(), static_cast<glong>(budget));
  text.resize(static_cast<size_t>(end - text.c_str()));
  return {std::move(text), true};
}

Task<DocumentText> chosenPagesText(std::shared_ptr<PdfHandle> document, std::vector<int> pages, size_t budget,
                                   CancelScope::Token token) {
  auto text = co_await document->queue().run(pdf_priority::text, token, [pages, budget](PdfDocument& d) {
    std::string out;
    for (int p : pages) {
      if (p < 1 || p > d.pageCount()) continue;
      out += "Page " + std::to_string(p) + "\n" + d.text(p - 1) + "\n\n";
      if (out.size() > budget * 4 + 16) break;  // no need to read on: a character is at most 4 bytes
    }
    // The cut steps through the string by UTF-8 lead bytes, so bad bytes are replaced here first.
    if (!g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr)) {
      char* fixed = g_utf8_make_valid(out.c_str(), static_cast<gssize>(out.size()));
      out = fixed;
      g_free(fixed);
    }
    return out;
  });
  co_return cutToBudget(std::move(text), budget);
}

}  // namespace korvel
