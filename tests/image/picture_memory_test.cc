// A picture can never take the client's memory: a child process opens each file in the picture
// viewer, and its peak resident memory is read from outside. Every file is made here.
#include <gtest/gtest.h>
#include <png.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/test_app_host.h"

// Measures how much memory a picture costs by starting a separate probe program for each file and
// reading its peak from the kernel once it has ended. The helpers build the input: a tiny PNG with
// a huge claimed size, a real large PNG and an SVG with nested entities. The probe prints lines of
// a key and a value, which lineOf picks apart. A 64 x 64 picture runs first, and its peak is
// subtracted from the later ones, so that the budget covers the picture and not the program around
// it.
extern char** environ;

namespace korvel {
namespace {

// The limit is 256 MiB above the small picture's peak. The 12000 x 12000 file needs 432 MB even at
// three bytes a pixel, so decoding it at full size cannot pass.
constexpr long kBudgetKiB = 256 * 1024;

struct ProbeRun {
  std::string output;
  long peakKiB = 0;
  // On Linux, -1 does not read as a normal exit, so a probe that never started fails the caller's
  // WIFEXITED check.
  int status = -1;
};

ProbeRun runProbe(const std::string& path) {
  ProbeRun run;
  int fds[2];
  if (pipe(fds) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the write end of the pipe, and the read end is of no use
  // to it.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  char* args[] = {const_cast<char*>(PICTURE_PROBE_PATH), const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, PICTURE_PROBE_PATH, &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its own write end. While any copy is open, read never reports the end
  // and the loop below would hang after the child exits.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return run;
  }
  // The output is drained before the wait, because a child that fills the pipe blocks until
  // someone reads and would then never exit.
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) run.output.append(buf, size_t(n));
  close(fds[0]);
  struct rusage usage {};
  int status = 0;
  // wait4 gives the usage of this one child, whereas RUSAGE_CHILDREN would report the largest of
  // all children so far. Linux counts ru_maxrss in KiB.
  if (wait4(pid, &status, 0, &usage) == pid) {
    run.status = status;
    run.peakKiB = usage.ru_maxrss;
  }
  return run;
}

// Builds one PNG chunk. The length counts the data alone, while the checksum covers the type and
// the data, so an empty IEND has length 0 and still a checksum over its four letters.
std::string chunk(const char* type, const std::string& data) {
  std::string out;
  uint32_t length = uint32_t(data.size());
  for (int shift : {24, 16, 8, 0}) out += char((length >> shift) & 0xFF);
  std::string body = std::string(type, 4) + data;
  out += body;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
  for (int shift : {24, 16, 8, 0}) out += char((crc >> shift) & 0xFF);
  return out;
}

// PNG stores numbers with the highest byte first: 60000 is 0xEA60 and becomes 00 00 EA 60.
std::string bigEndian(uint32_t v) {
  std::string out;
  for (int shift : {24, 16, 8, 0}) out += char((v >> shift) & 0xFF);
  return out;
}

// A PNG of a few hundred bytes whose header claims width × height: the first rows of zeros only.
std::string headerOnlyPng(uint32_t width, uint32_t height) {
  std::string ihdr = bigEndian(width) + bigEndian(height) + std::string("\x08\x06\x00\x00\x00", 5);
  std::string raw(64 * 1024, '\0');
  // compressBound gives the worst case for the buffer. compress2 then sets size to the bytes
  // really written, and the resize drops the rest.
  uLongf size = compressBound(uLong(raw.size()));
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 9);
  packed.resize(size);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", packed) + chunk("IEND", "");
}

// A real, complete RGB PNG, written row by row so the test itself never holds it decoded.
void writeRealPng(const std::string& path, int width, int height) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_compression_level(png, 1);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::string row(size_t(width) * 3, '\0');
  for (int y = 0; y < height; ++y) {
    // Top half blue, bottom half yellow: the scaled picture must keep it.
    bool top = y < height / 2;
    for (int x = 0; x < width; ++x) {
      // These are the colours the test expects back in decimal: 32,64,192 for the top and
      // 255,204,0 for the bottom.
      row[size_t(x) * 3] = char(top ? 0x20 : 0xFF);
      row[size_t(x) * 3 + 1] = char(top ? 0x40 : 0xCC);
      row[size_t(x) * 3 + 2] = char(top ? 0xC0 : 0x00);
    }
    png_write_row(png, reinterpret_cast<png_const_bytep>(row.data()));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// Returns what follows the key up to the end of the line: "size 64x64" gives "64x64". A missing
// key gives an empty string, and a last line without a newline is returned whole, since substr
// stops at the end.
std::string lineOf(const std::string& output, const std::string& key) {
  size_t at = output.find(key + " ");
  if (at == std::string::npos) return {};
  size_t end = output.find('\n', at);
  return output.substr(at + key.size() + 1, end - at - key.size() - 1);
}

TEST(PictureMemory, APictureStaysWithinTheBudgetWhateverItsHeaderSays) {
  testing::TempDir dir;
  std::string small = dir.file("small.png");
  writeRealPng(small, 64, 64);
  ProbeRun base = runProbe(small);
  ASSERT_TRUE(WIFEXITED(base.status) && WEXITSTATUS(base.status) == 0) << base.output;
  EXPECT_EQ(lineOf(base.output, "shown"), "picture");
  EXPECT_EQ(lineOf(base.output, "size"), "64x64");

  std::string claims = dir.file("claims.png");
  testing::writeFile(claims, headerOnlyPng(60000, 60000));
  std::string bomb = dir.file("bomb.svg");
  // Each entity names the previous one ten times: a billion laughs.
  std::string laughs;
  char prev;
  laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [\n<!ENTITY a \"hahahahahahahahahahahahahahahahahahaha\">\n";
  prev = 'a';
  // Each step multiplies by ten, and b to k are ten steps, so &k; stands for ten billion copies of
  // the first text. prev stays one letter behind e.
  for (char e = 'b'; e <= 'k'; ++e, ++prev) {
    laughs += std::string("<!ENTITY ") + e + " \"";
    for (int i = 0; i < 10; ++i) laughs += std::string("&") + prev + ";";
    laughs += "\">\n";
  }
  laughs += "]>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\"><text>&k;</text></svg>\n";
  testing::writeFile(bomb, laughs);
  std::string real = dir.file("real.png");
  writeRealPng(real, 12000, 12000);  // 576 MB decoded at full size

  struct Case {
    const char* what;
    std::string path;
    const char* shown;
    std::string message;
  };
  Case cases[] = {
      {"a 60000 x 60000 header on a few bytes", claims, "refused", "This picture is too large to show (60000 × 60000)"},
      {"an SVG whose entities expand without end", bomb, "refused", "This SVG picture cannot be shown: its content was refused"},
      {"a real 12000 x 12000 PNG, decoded scaled", real, "picture", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProbeRun run = runProbe(c.path);
    // A refused picture must also end with exit code 0: refusing is a regular result, unlike a
    // crash or being killed for lack of memory.
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.output;
    EXPECT_EQ(lineOf(run.output, "shown"), c.shown);
    EXPECT_EQ(lineOf(run.output, "message"), c.message);
    if (std::string(c.shown) == "picture") {
      // Scaled to the 1920 x 1080 screen, its two halves kept.
      EXPECT_EQ(lineOf(run.output, "size"), "1080x1080");
      EXPECT_EQ(lineOf(run.output, "top"), "32,64,192");
      EXPECT_EQ(lineOf(run.output, "bottom"), "255,204,0");
    }
    EXPECT_LT(run.peakKiB - base.peakKiB, kBudgetKiB)
        << "peak " << run.peakKiB << " KiB against " << base.peakKiB << " KiB for a 64 x 64 picture";
  }
}

}  // namespace
}  // namespace korvel
