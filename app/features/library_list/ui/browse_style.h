#pragma once
// The look of the browsing screens (cards, badges, chips, placeholders, failure boxes, the search
// field), installed once on the default screen.
namespace korvel {
void ensureBrowseStyle();
}
