#pragma once
// Style sheets shipped as GResources: each feature keeps its CSS in a resource file and installs
// it once, for the whole screen, before its first widget is shown.
#include <string>

namespace korvel {

// Installs the CSS at `resourcePath` (e.g. "/media/korvel/client/auth/auth.css") at application
// priority on the default screen, once per path. Throws when the resource is missing or does not
// parse; without a screen (no display) it does nothing and tries again on the next call.
void installCssResource(const std::string& resourcePath);

}  // namespace korvel
