#pragma once
// Texts of the downloads screens: sizes, and a record's status line.
#include <cstdint>
#include <string>

#include "platform/downloads/download_task.h"

namespace korvel {

// "1023 B", "1.5 KB", "1.0 MB", "2.3 GB" (the dialog's sizes).
std::string formatFileSize(int64_t bytes);
// Megabytes with two decimals, "5.00 MB"; never negative.
std::string formatSize(double bytes);

enum class StatusColour { grey, blue, green, red, orange };
enum class StatusControl { del, pause, resume };

struct StatusLook {
  std::string text;
  StatusColour colour;
  StatusColour bar;   // the progress bar's colour
  bool showBar;
  StatusControl control;
};

StatusLook statusLookOf(const TaskRecord& record);

}  // namespace korvel
