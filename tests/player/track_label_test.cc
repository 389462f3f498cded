// Track names in the audio and subtitle sheets: what is known of a track, in the order players
// show it, and "Track N" only when nothing is.
#include "app/features/doc_viewer/video/track_label.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(TrackLabel, NamesTracksFromWhatIsKnown) {
  LanguageList languages{{"eng", "English"}, {"fre", "French"}, {"ger", "German"}, {"no", "Norwegian"}};
  struct Case {
    player::Track track;
    const char* label;
  } cases[] = {
      {{"1", std::nullopt, "eng", "aac", 2}, "English · Stereo · AAC"},
      {{"2", "Commentary", "eng", "ac3", 6}, "English · Commentary · 5.1 · AC-3"},
      {{"3", "French", "fre", "eac3", 8}, "French · 7.1 · E-AC-3"},  // a title that repeats the language
      {{"4", std::nullopt, "ger", "opus", 1}, "German · Mono · Opus"},
      {{"5", std::nullopt, "tlh", "vorbis", 3}, "tlh · 3 channels · Vorbis"},  // a code the list lacks
      {{"6", "Signs", std::nullopt, "ass", 0}, "Signs · ASS"},
      {{"7", std::nullopt, "no", "subrip", 0}, "Norwegian · SRT"},
      {{"8", std::nullopt, "und", "hdmv_pgs_subtitle", 0}, "PGS"},  // "und" is no language
      {{"9", std::nullopt, std::nullopt, "weird_codec", 0}, "WEIRD_CODEC"},
      {{"10", std::nullopt, std::nullopt, std::nullopt, 0}, "Track 10"},
      {{"11", "", "", "", 0}, "Track 11"},
  };
  for (const auto& c : cases) EXPECT_EQ(trackLabel(c.track, languages), c.label) << "track " << c.track.id;
}

}  // namespace
}  // namespace korvel
