#pragma once
namespace korvel {
// Installs the PDF viewer's and the assistant's style sheet once.
void ensurePdfStyle();
}  // namespace korvel
