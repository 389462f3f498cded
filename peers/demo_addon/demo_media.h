#pragma once
// Media the demo add-on serves, all made on this machine: posters drawn with cairo, short test
// videos made by ffmpeg's lavfi sources.
#include <string>
#include <vector>

namespace korvel::peers {

// A PNG of `width` × `height` with a coloured field and the title written on it.
std::string renderPoster(const std::string& title, int width, int height, unsigned rgb);

// A picture of one colour in `format` ("png", "webp", "jpeg"), for image tests and stand-ins.
std::string solidPicture(int width, int height, unsigned rgb, const char* format = "png");
// The same picture in another format ("webp"); throws std::runtime_error when it cannot be encoded.
std::string convertPicture(const std::string& bytes, const char* format);

// Makes the demo videos in `dir` unless they are there already; returns their paths.
// Throws std::runtime_error when ffmpeg cannot be run or fails.
std::vector<std::string> ensureDemoVideos(const std::string& dir);

}  // namespace korvel::peers
