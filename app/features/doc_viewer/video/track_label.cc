/*
 * Collects what is known of a track in a fixed order (language, title, channels, codec) and joins
 * it with dots. channelsLabel() and codecLabel() word the last two parts, and the track's id is
 * used when no part was found.
 */
#include "app/features/doc_viewer/video/track_label.h"

#include <glib.h>

#include <map>
#include <vector>

namespace korvel {

// Counts include the bass channel, so 6 reads "5.1". Layouts without a common name keep the
// number: 4 gives "4 channels".
std::string channelsLabel(int channels) {
  switch (channels) {
    case 0: return {};
    case 1: return "Mono";
    case 2: return "Stereo";
    case 6: return "5.1";
    case 8: return "7.1";
    default: return std::to_string(channels) + " channels";
  }
}

std::string codecLabel(const std::string& codec) {
  static const std::map<std::string, std::string> known{
      {"aac", "AAC"},         {"ac3", "AC-3"},       {"eac3", "E-AC-3"},     {"dts", "DTS"},
      {"truehd", "TrueHD"},   {"opus", "Opus"},      {"vorbis", "Vorbis"},   {"flac", "FLAC"},
      {"mp3", "MP3"},         {"mp2", "MP2"},        {"pcm_s16le", "PCM"},   {"pcm_s24le", "PCM"},
      {"alac", "ALAC"},       {"subrip", "SRT"},     {"ass", "ASS"},         {"ssa", "SSA"},
      {"webvtt", "WebVTT"},   {"mov_text", "Timed text"}, {"hdmv_pgs_subtitle", "PGS"},
      {"dvd_subtitle", "VobSub"}, {"dvb_subtitle", "DVB"}};
  // The lookup is exact and the keys are lower case. A name not in the table, such as "wmav2",
  // comes out as "WMAV2".
  if (auto it = known.find(codec); it != known.end()) return it->second;
  gchar* upper = g_ascii_strup(codec.c_str(), -1);
  std::string out = upper;
  g_free(upper);
  return out;
}

std::string trackLabel(const player::Track& track, const LanguageList& languages) {
  std::vector<std::string> parts;
  // Stays empty when the language is absent or "und" (undetermined), and then the comparison below
  // lets any non-empty title through.
  std::string language;
  if (track.language && !track.language->empty() && *track.language != "und") {
    language = languageName(languages, *track.language);
    parts.push_back(language);
  }
  // A title that only repeats the language adds nothing.
  if (track.title && !track.title->empty() && g_ascii_strcasecmp(track.title->c_str(), language.c_str()) != 0)
    parts.push_back(*track.title);
  if (std::string channels = channelsLabel(track.channels); !channels.empty()) parts.push_back(channels);
  if (track.codec && !track.codec->empty()) parts.push_back(codecLabel(*track.codec));
  if (parts.empty()) return "Track " + track.id;
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : " \u00b7 ") + p;
  return out;
}

}  // namespace korvel
