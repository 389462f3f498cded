#pragma once
#include <string>
#include <vector>

#include "platform/embed/engine_view.h"

namespace korvel::runner {

// The app's file-open channel; its "openFile" takes {"path": absolute path}.
inline constexpr const char* kFileOpenChannel = "media.korvel.client/file";

// The arguments that name an existing regular file, as absolute paths (relative ones taken from
// `cwd`), in their order; everything else (options, missing files, folders) is left out.
std::vector<std::string> existingFileArguments(const std::vector<std::string>& arguments, const std::string& cwd);

// Once the app has shown its first screen in `view`, sends "openFile" for each file, in order.
void openFilesWhenShown(embed::EngineView* view, std::vector<std::string> files);

}  // namespace korvel::runner
