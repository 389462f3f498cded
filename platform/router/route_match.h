#pragma once
// What a page builder is given: the location being shown, its route pattern, the decoded path
// and query parameters, and the caller's in-memory extra value.
#include <any>
#include <map>
#include <string>

namespace korvel {

struct RouteMatch {
  std::string location;  // as navigated to, e.g. "/info/c/l/movie/tt1?hero=x"
  std::string path;      // "/info/c/l/movie/tt1"
  std::string pattern;   // "/info/:connection/:library/:type/:id"
  std::map<std::string, std::string> pathParameters;
  std::map<std::string, std::string> queryParameters;
  std::any extra;

  // The parameter's value, or "" when absent.
  std::string param(const std::string& name) const {
    auto it = pathParameters.find(name);
    return it == pathParameters.end() ? std::string() : it->second;
  }
  const std::string* query(const std::string& name) const {
    auto it = queryParameters.find(name);
    return it == queryParameters.end() ? nullptr : &it->second;
  }
  // The extra value when it holds a T.
  template <typename T>
  const T* extraAs() const {
    return std::any_cast<T>(&extra);
  }
};

}  // namespace korvel
