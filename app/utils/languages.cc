/*
 * Reads a JSON object of language codes and names into a list and looks names up in it. The
 * loadLanguages() without arguments resolves the path at the call, then the other overload reads
 * and parses on a worker and hands the result back. The directory must be set before that, or the
 * environment variable decides.
 */
#include "app/utils/languages.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "platform/core/async.h"
#include "platform/core/log.h"

namespace korvel {

namespace {
std::string& assetsDir() {
  static std::string dir;
  return dir;
}

LanguageList readLanguages(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    log("languages: cannot read " + file);
    return {};
  }
  std::stringstream text;
  text << in.rdbuf();
  LanguageList out;
  try {
    // The ordered variant keeps the file's order; a plain nlohmann json object would sort by key.
    auto doc = nlohmann::ordered_json::parse(text.str());
    if (!doc.is_object()) throw std::runtime_error("not an object");
    for (auto it = doc.begin(); it != doc.end(); ++it)
      if (it.value().is_string()) out.emplace_back(it.key(), it.value().get<std::string>());
  } catch (const std::exception& e) {
    log("languages: unreadable " + file + ": " + e.what());
    return {};
  }
  return out;
}
}  // namespace

void setLanguagesAssetsDir(const std::string& dir) { assetsDir() = dir; }

std::string languagesFile() {
  std::string dir = assetsDir();
  if (dir.empty()) {
    const char* env = g_getenv("KORVEL_ASSETS_DIR");
    dir = env ? env : "";
  }
  return dir + "/data/languages.json";
}

Task<LanguageList> loadLanguages() { return loadLanguages(languagesFile()); }

Task<LanguageList> loadLanguages(std::string file) {
  // Captured by value, so the worker has its own copy.
  auto read = [file] { return readLanguages(file); };
  co_return co_await runOnWorker(read);
}

std::string languageName(const LanguageList& languages, const std::string& code) {
  for (const auto& [c, name] : languages)
    if (c == code) return name;
  return code;
}

}  // namespace korvel
