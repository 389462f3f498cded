/*
 * Makes add-on entries from a parsed manifest or from an address that failed, rewrites and checks
 * typed addresses, and lists the default add-ons. addressProblem() returns a message for the user,
 * or nothing when it has no objection. It accepts only http and https, so a stremio address passes
 * only after rewriteStremioScheme().
 */
#include "app/features/getting_started/addon_entry.h"

#include <glib.h>

#include "app/config.h"

namespace korvel {

AddonEntry AddonEntry::fromManifest(std::string url, Json document, StremioManifest manifest) {
  AddonEntry e;
  e.name = manifest.name;
  // The document's own logo wins over the parsed icon, and one that is not a string is passed
  // over. The iterator points into the document, so it is used before the move below.
  auto logo = document.find("logo");
  if (logo != document.end() && logo->is_string()) e.icon = logo->get<std::string>();
  else if (manifest.icon) e.icon = manifest.icon;
  e.url = std::move(url);
  e.addons = std::move(document);
  // Reads the manifest's resources before the manifest is moved away.
  for (const auto& r : manifest.resources) e.types.push_back(r.name);
  e.manifestParsed = std::move(manifest);
  return e;
}

AddonEntry AddonEntry::unreachable(std::string url, std::string failure) {
  AddonEntry e;
  // The name is copied first, because the next line moves url.
  e.name = url;
  e.url = std::move(url);
  e.failure = std::move(failure);
  return e;
}

std::string rewriteStremioScheme(const std::string& address) {
  static const std::string prefix = "stremio://";
  if (address.rfind(prefix, 0) == 0) return "https://" + address.substr(prefix.size());
  return address;
}

std::optional<std::string> addressProblem(const std::string& text) {
  if (text.empty()) return std::nullopt;
  static const char* invalid = "Please enter a valid URL";
  static const char* notHttp = "Please enter a valid HTTP/HTTPS URL";
  // Unsigned, because bytes of non-ASCII UTF-8 text could be negative as plain char and would pass
  // for control characters.
  for (unsigned char ch : text)
    if (ch <= ' ' || ch == 0x7f) return std::string(invalid);
  gchar* scheme = g_uri_parse_scheme(text.c_str());
  if (!scheme) {
    // A relative reference parses as a URI, but without a scheme.
    GUri* base = g_uri_parse("http://host/", G_URI_FLAGS_NONE, nullptr);
    // "example.com/manifest.json" parses here, so it gets the message about HTTP rather than the
    // general one.
    GUri* rel = g_uri_parse_relative(base, text.c_str(), G_URI_FLAGS_NONE, nullptr);
    bool parses = rel != nullptr;
    if (rel) g_uri_unref(rel);
    g_uri_unref(base);
    return std::string(parses ? notHttp : invalid);
  }
  gchar* lowered = g_ascii_strdown(scheme, -1);
  std::string s = lowered;
  g_free(lowered);
  g_free(scheme);
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return std::string(invalid);
  const char* host = g_uri_get_host(uri);
  // The host string belongs to uri, so it is tested before the unref.
  bool hasHost = host && *host;
  g_uri_unref(uri);
  // The scheme is judged before the host: "mailto:a@b" has no host but gets the HTTP message.
  if (s != "http" && s != "https") return std::string(notHttp);
  if (!hasHost) return std::string(invalid);
  return std::nullopt;
}

std::vector<DefaultAddon> defaultAddons() {
  std::vector<DefaultAddon> out = {{"Cinemeta", config::cinemetaUrl()}, {"Watchhub", config::watchhubUrl()}};
  if (std::string demo = config::demoAddonUrl(); !demo.empty()) out.push_back({"Demo add-on", demo});
  return out;
}

}  // namespace korvel
