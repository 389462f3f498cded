/*
 * Turns byte counts, speeds, times and task records into the texts of the downloads screens. The
 * functions keep no state. The record functions build on the plain ones: sizeLineOf() takes its
 * amount from bytesHeld() and its units from formatFileSize(), while statusLookOf() writes
 * megabytes through formatSize().
 */
#include "app/features/downloads/download_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace korvel {

namespace {
std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}
}  // namespace

// Units step by 1024 and, above plain bytes, carry one decimal: 1536 / 1024 gives "1.5 KB".
std::string formatFileSize(int64_t n) {
  if (n < 1024) return std::to_string(n) + " B";
  if (n < 1048576) return fixed(double(n) / 1024, 1) + " KB";
  if (n < 1073741824) return fixed(double(n) / 1048576, 1) + " MB";
  return fixed(double(n) / 1073741824, 1) + " GB";
}

std::string formatSize(double bytes) { return fixed(std::max(0.0, bytes) / 1048576, 2) + " MB"; }

// Statuses with a case of their own return from the switch; the rest share the grey text below. A
// running task at 0.456 reads "Downloading... 45.6%".
StatusLook statusLookOf(const TaskRecord& r) {
  switch (r.status) {
    case TaskStatus::running:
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
  double done = expected * std::clamp(r.progress, 0.0, 1.0);
  // Zero is a known size and reads "0.00 MB"; only a negative one is unknown.
  std::string total = r.expectedFileSize >= 0 ? formatSize(expected) : "unknown size";
  return {taskStatusText(r.status) + " (" + formatSize(done) + " / " + total + ")", StatusColour::grey,
          StatusColour::red, true, StatusControl::del};
}

std::string formatSpeed(double bps) { return formatFileSize(int64_t(std::max(0.0, bps))) + "/s"; }

std::string formatTimeLeft(double seconds) {
  // Rounded up twice: 59.2 becomes 60 s, then (60 + 59) / 60 = 1 min. For 3541 s it is 3600 / 60 =
  // 60 minutes, written "1 h 0 min left".
  int64_t s = int64_t(std::ceil(std::max(0.0, seconds)));
  if (s < 60) return std::to_string(s) + " s left";
  int64_t minutes = (s + 59) / 60;
  if (minutes < 60) return std::to_string(minutes) + " min left";
  return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min left";
}

// Tried in order of trust: the full size once complete, then the measured bytes, then progress
// times size. A negative progress counts as 0.
int64_t bytesHeld(const TaskRecord& r) {
  if (r.status == TaskStatus::complete && r.expectedFileSize >= 0) return r.expectedFileSize;
  if (r.received >= 0) return r.received;
  if (r.expectedFileSize > 0) return int64_t(double(r.expectedFileSize) * std::clamp(r.progress, 0.0, 1.0));
  return 0;
}

std::string sizeLineOf(const TaskRecord& r) {
  int64_t held = bytesHeld(r);
  if (r.status == TaskStatus::complete) return r.expectedFileSize >= 0 ? formatFileSize(r.expectedFileSize) : "";
  std::string line;
  if (r.expectedFileSize > 0) line = formatFileSize(held) + " of " + formatFileSize(r.expectedFileSize);
  else if (held > 0) line = formatFileSize(held);
  if (r.status == TaskStatus::running && r.bytesPerSecond > 0) {
    line += (line.empty() ? "" : " \u00b7 ") + formatSpeed(r.bytesPerSecond);
    // More bytes than expected would make the remaining time negative, so it is left out then.
    if (r.expectedFileSize > 0 && held <= r.expectedFileSize)
      line += " \u00b7 " + formatTimeLeft(double(r.expectedFileSize - held) / r.bytesPerSecond);
  }
  return line;
}

std::string folderOf(const std::string& path, const std::string& home) {
  auto slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : slash == 0 ? "/" : path.substr(0, slash);
  // The slash keeps a sibling such as "/home/me2" from matching "/home/me", while
  // "/home/me/Videos" becomes "~/Videos".
  if (!home.empty() && home != "/" && (dir == home || dir.rfind(home + "/", 0) == 0)) return "~" + dir.substr(home.size());
  return dir;
}

}  // namespace korvel
