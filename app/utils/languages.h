#pragma once
// Language names for track codes, from the application's assets ("data/languages.json").
#include <string>
#include <utility>
#include <vector>

#include "platform/core/task.h"

namespace korvel {

// Code → name, in the file's order.
using LanguageList = std::vector<std::pair<std::string, std::string>>;

// Where loadLanguages() reads: "<assets>/data/languages.json". Set once at start-up.
void setLanguagesAssetsDir(const std::string& assetsDir);
std::string languagesFile();

// Reads the list on a worker. A missing or unreadable file gives an empty list (logged).
Task<LanguageList> loadLanguages();
Task<LanguageList> loadLanguages(std::string file);

// The name for `code`, or `code` itself when the list has none.
std::string languageName(const LanguageList& languages, const std::string& code);

}  // namespace korvel
