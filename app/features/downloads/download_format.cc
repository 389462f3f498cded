/*
 * Turns byte counts and task records into the text, colours and control shown for a download. The
 * functions keep no state, and statusLookOf() builds its texts with the two helpers fixed() and
 * formatSize().
 */
#include "app/features/downloads/download_format.h"

#include <algorithm>
#include <cstdio>

namespace korvel {

namespace {
std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}
}  // namespace

// Units are powers of 1024, so 1536 gives "1.5 KB". The unit is chosen before rounding, so 1048575
// reads "1024.0 KB".
std::string formatFileSize(int64_t n) {
  if (n < 1024) return std::to_string(n) + " B";
  if (n < 1048576) return fixed(double(n) / 1024, 1) + " KB";
  if (n < 1073741824) return fixed(double(n) / 1048576, 1) + " MB";
  return fixed(double(n) / 1073741824, 1) + " GB";
}

// Stays in MB at every size: 1572864 gives "1.50 MB", and negative input gives "0.00 MB".
std::string formatSize(double bytes) { return fixed(std::max(0.0, bytes) / 1048576, 2) + " MB"; }

StatusLook statusLookOf(const TaskRecord& r) {
  switch (r.status) {
    case TaskStatus::running:
      // A progress of 0.256 reads "25.6%", and values outside 0 to 1 are clamped.
      return {"Downloading... " + fixed(std::clamp(r.progress, 0.0, 1.0) * 100, 1) + "%", StatusColour::blue,
              StatusColour::blue, true, StatusControl::pause};
    case TaskStatus::complete: return {"Downloaded", StatusColour::green, StatusColour::green, false, StatusControl::del};
    case TaskStatus::failed:
      return {"Failed (" + r.exception.value_or("unknown error") + ")", StatusColour::red, StatusColour::red, true,
              StatusControl::del};
    case TaskStatus::paused: return {"Paused", StatusColour::orange, StatusColour::orange, true, StatusControl::resume};
    default: break;
  }
  // A special (negative) progress or an unknown size reads as nothing yet rather than "-0.00 MB".
  double expected = r.expectedFileSize > 0 ? double(r.expectedFileSize) : 0;
  // An expected size of 10485760 at progress 0.25 gives "2.50 MB / 10.00 MB".
  double done = expected * std::clamp(r.progress, 0.0, 1.0);
  std::string total = r.expectedFileSize >= 0 ? formatSize(expected) : "unknown size";
  return {taskStatusText(r.status) + " (" + formatSize(done) + " / " + total + ")", StatusColour::grey,
          StatusColour::red, true, StatusControl::del};
}

}  // namespace korvel
