#pragma once
// The look of Korvel's own pages (sign-in, sign-up, the shell's bars), installed once.
namespace korvel {
void ensurePageStyle();
}
