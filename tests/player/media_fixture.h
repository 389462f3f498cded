#pragma once
// Media for the player tests, made with ffmpeg once per test program into a temporary folder:
// a few seconds of video with two audio tracks (French, then English), a Norwegian subtitle track
// tagged with the two-letter code "no", an English one, and chapter marks.
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace korvel::test {

inline bool runTool(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  gint status = -1;
  GError* error = nullptr;
  gchar* err = nullptr;
  bool ok = g_spawn_sync(nullptr, argv.data(), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr,
                         nullptr, nullptr, &err, &status, &error);
  if (!ok || !g_spawn_check_wait_status(status, nullptr)) {
    ADD_FAILURE() << args[0] << " failed: " << (error ? error->message : "") << (err ? err : "");
    ok = false;
  }
  g_clear_error(&error);
  g_free(err);
  return ok;
}

struct TestMedia {
  std::string dir;
  std::string movie;    // 8 s, 320x240, tracks as above
  std::string episode;  // 6 s, one audio track, no subtitles
};

// Lives until the program ends; the folder is left in the system's temporary place.
inline const TestMedia& testMedia() {
  static TestMedia media = [] {
    TestMedia m;
    gchar* dir = g_dir_make_tmp("korvel-media-XXXXXX", nullptr);
    m.dir = dir;
    g_free(dir);
    auto file = [&](const std::string& name, const std::string& text) {
      std::ofstream(m.dir + "/" + name) << text;
      return m.dir + "/" + name;
    };
    std::string nor = file("nor.srt", "1\n00:00:00,000 --> 00:00:08,000\nHei verden\n");
    std::string eng = file("eng.srt", "1\n00:00:00,000 --> 00:00:08,000\nHello world\n");
    std::string chapters = file("chapters.txt",
                                ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=4000\ntitle=One\n"
                                "[CHAPTER]\nTIMEBASE=1/1000\nSTART=4000\nEND=8000\ntitle=Two\n");
    m.movie = m.dir + "/movie.mkv";
    runTool({"ffmpeg", "-nostdin", "-loglevel", "error", "-y",
             "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=8",
             "-f", "lavfi", "-i", "sine=frequency=440:duration=8",
             "-f", "lavfi", "-i", "sine=frequency=660:duration=8",
             "-i", nor, "-i", eng, "-i", chapters,
             "-map", "0:v", "-map", "1:a", "-map", "2:a", "-map", "3:s", "-map", "4:s", "-map_metadata", "5",
             "-map_chapters", "5",
             "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-c:a", "aac", "-c:s", "srt",
             "-metadata:s:a:0", "language=fre", "-metadata:s:a:0", "title=French",
             "-metadata:s:a:1", "language=eng", "-metadata:s:a:1", "title=English",
             "-metadata:s:s:0", "language=no", "-metadata:s:s:0", "title=Norsk",
             "-metadata:s:s:1", "language=eng", "-metadata:s:s:1", "title=English",
             "-disposition:s:0", "default", m.movie});
    m.episode = m.dir + "/episode.mkv";
    runTool({"ffmpeg", "-nostdin", "-loglevel", "error", "-y",
             "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=6",
             "-f", "lavfi", "-i", "sine=frequency=550:duration=6",
             "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-c:a", "aac", m.episode});
    return m;
  }();
  return media;
}

}  // namespace korvel::test
