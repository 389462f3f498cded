/*
 * Maps document kinds to printable names and file extensions to document kinds, using three fixed
 * lists plus a direct test for pdf.
 */
#include "app/features/doc_viewer/doc_type.h"

#include <array>

namespace korvel {

std::string toString(DocType type) {
  switch (type) {
    case DocType::pdf: return "DocType.pdf";
    case DocType::video: return "DocType.video";
    case DocType::audio: return "DocType.audio";
    case DocType::photo: return "DocType.photo";
    // Leaves the switch instead of returning, so a value outside the enumerators also ends at the
    // final return.
    case DocType::unknown: break;
  }
  return "DocType.unknown";
}

DocType getTypeFromExtension(std::string_view extension) {
  static constexpr std::array<std::string_view, 11> kVideo = {
      "mp4", "avi", "mov", "wmv", "mkv", "webm", "flv", "m4v", "mpg", "mpeg", "3gp"};
  static constexpr std::array<std::string_view, 8> kAudio = {"mp3", "wav", "flac", "aac",
                                                             "m4a", "wma", "ogg", "opus"};
  static constexpr std::array<std::string_view, 10> kPhoto = {
      "jpg", "jpeg", "png", "gif", "bmp", "tiff", "webp", "svg", "heic", "raw"};
  // Compares whole strings exactly: "jpg" is found, while "JPG" or ".jpg" matches no list and ends
  // as unknown.
  auto in = [&](const auto& list) {
    for (std::string_view e : list)
      if (e == extension) return true;
    return false;
  };
  if (extension == "pdf") return DocType::pdf;
  if (in(kVideo)) return DocType::video;
  if (in(kAudio)) return DocType::audio;
  if (in(kPhoto)) return DocType::photo;
  return DocType::unknown;
}

}  // namespace korvel
