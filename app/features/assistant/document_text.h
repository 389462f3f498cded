#pragma once
// The text of the chosen pages for an assistant action, cut to a budget of characters.
#include <memory>
#include <string>
#include <vector>

#include "platform/pdf/pdf_handle.h"

namespace korvel {

struct DocumentText {
  std::string text;
  bool cut = false;
};

// Pages are 1-based; each page's text follows a "Page n" line.
Task<DocumentText> chosenPagesText(std::shared_ptr<PdfHandle> document, std::vector<int> pages, size_t budget,
                                   CancelScope::Token token = {});
// `text` cut to at most `budget` characters (never inside a character).
DocumentText cutToBudget(std::string text, size_t budget);

}  // namespace korvel
