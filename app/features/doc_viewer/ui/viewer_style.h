#pragma once
// The look of the viewers, the item page and its sheets, installed once on the default screen.
namespace korvel {
void ensureViewerStyle();
}
