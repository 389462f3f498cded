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

// "1.5 MB/s" (the dialog's units per second).
std::string formatSpeed(double bytesPerSecond);
// "45 s left", "3 min left", "1 h 5 min left"; whole units, rounded up.
std::string formatTimeLeft(double seconds);
// The bytes held of a record: what the transfer measured, else its progress of the size.
int64_t bytesHeld(const TaskRecord& record);
// The size line under a download's status: "12.0 MB of 50.0 MB · 1.2 MB/s · 30 s left" while it
// runs (speed and time once measured), "12.0 MB of 50.0 MB" when stopped, "50.0 MB" finished;
// "" when nothing is known.
std::string sizeLineOf(const TaskRecord& record);
// The folder holding `path`, the home folder written "~".
std::string folderOf(const std::string& path, const std::string& home);

}  // namespace korvel
