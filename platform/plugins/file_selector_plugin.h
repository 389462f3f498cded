#pragma once
#include "platform/embed/plugin_registrar.h"

namespace korvel::plugins {

inline constexpr const char* kFileSelectorPlugin = "FileSelectorPlugin";
inline constexpr const char* kFileSelectorChannel = "korvel/file_selector";

// Native open/save dialogs, modal to the view's window. Arguments (all optional): "title",
// "initialDirectory", "confirmButtonText", "acceptedTypeGroups": [{"label", "extensions": ["png"],
// "mimeTypes": ["image/png"]}] (one filter per group; extensions match in any letter case),
// and for "getSavePath" "suggestedName".
// "openFile" → path | null; "openFiles" → [path…] (empty when cancelled);
// "getSavePath" → path | null; "getDirectoryPath" → path | null.
void registerFileSelectorPlugin(embed::PluginRegistrar& registrar);

}  // namespace korvel::plugins
