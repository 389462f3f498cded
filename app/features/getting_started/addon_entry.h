#pragma once
// One add-on of the connection being built, and the rules for the addresses the wizard takes.
#include <optional>
#include <string>
#include <vector>

#include "app/features/connection/types/stremio_manifest.h"
#include "platform/json/json_fields.h"

namespace korvel {

struct AddonEntry {
  std::string name;
  std::optional<std::string> icon;  // the manifest's "logo", else its "icon"
  std::string url;                  // after the scheme rewrite
  Json addons;                      // the manifest as it came
  std::optional<StremioManifest> manifestParsed;
  std::vector<std::string> types;   // resource names, in manifest order
  // An add-on of the stored connection that did not answer: kept (and saved) as it was, with why.
  std::optional<std::string> failure;

  bool failed() const { return failure.has_value(); }
  static AddonEntry fromManifest(std::string url, Json document, StremioManifest manifest);
  static AddonEntry unreachable(std::string url, std::string failure);
};

// A leading "stremio://" becomes "https://"; the scheme elsewhere in the text is left alone.
std::string rewriteStremioScheme(const std::string& address);

// The address field's rule: empty passes; else the message for text that is not an http or
// https URL.
std::optional<std::string> addressProblem(const std::string& text);

struct DefaultAddon {
  std::string name;
  std::string url;
};
// Cinemeta and Watchhub, then the dev stack's demo add-on when one is configured.
std::vector<DefaultAddon> defaultAddons();

}  // namespace korvel
