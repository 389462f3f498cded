#pragma once
// How a track reads in the audio and subtitle sheets, as players name them: language name, title,
// channels and codec ("English · Stereo · AAC"); "Track N" only when nothing is known.
#include <string>

#include "app/utils/languages.h"
#include "platform/player/player.h"

namespace korvel {

std::string trackLabel(const player::Track& track, const LanguageList& languages);
// "Mono", "Stereo", "5.1", "7.1", else "N channels"; empty for 0.
std::string channelsLabel(int channels);
// A codec as people know it ("AAC", "E-AC-3", "SRT"); unknown names in capitals.
std::string codecLabel(const std::string& codec);

}  // namespace korvel
