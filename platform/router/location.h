#pragma once
// Locations are paths with an optional query ("/info/a/b?hero=x"). Route patterns name path
// parameters with a leading colon ("/library/:libraryId"); every parameter is required.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

struct Location {
  std::string path;                           // normalised: leading "/", no trailing "/"
  std::map<std::string, std::string> query;   // decoded
  std::string text;                           // the location as given

  static Location parse(const std::string& location);
};

// Joins a path and query parameters, escaping the parameters.
std::string buildLocation(const std::string& path, const std::map<std::string, std::string>& query = {});

// Matches `path` (already normalised) against `pattern`; on success returns the decoded path
// parameters by name.
std::optional<std::map<std::string, std::string>> matchPattern(const std::string& pattern,
                                                                const std::string& path);

}  // namespace korvel
