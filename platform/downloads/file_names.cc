/*
 * Turns names from headers, URLs and titles into single path components, and reserves and fills
 * the files that carry them. The naming functions pass their results through safeFileComponent(),
 * which replaces separators, repairs the encoding, trims and shortens. reserveFreePath() then
 * claims a name on disk with an empty file, and moveOntoReservation() later puts the finished
 * download in its place. The two belong together: the move recognises a reservation by its size of
 * 0 bytes.
 */
#include "platform/downloads/file_names.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <libsoup/soup.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace korvel {

namespace {

// Leaves room for what is added later: 200 bytes plus " (9999)" and ".part" make 212, below the
// 255 that Linux file systems commonly allow.
constexpr size_t kMaxNameBytes = 200;

// Dots go as well as blanks, so ".." becomes empty and ".profile" loses its hidden mark. A string
// of nothing else gives "".
std::string trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '.' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '.')) --e;
  return s.substr(b, e - b);
}

// Cuts to at most `n` bytes without splitting a UTF-8 sequence.
std::string utf8Prefix(const std::string& s, size_t n) {
  if (s.size() <= n) return s;
  // s[cut] is the first byte dropped. While it is a continuation byte the cut moves back, so "aé"
  // (3 bytes) cut to 2 gives "a".
  size_t cut = n;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return s.substr(0, cut);
}

}  // namespace

std::string safeFileComponent(const std::string& name, const std::string& fallback) {
  std::string plain;
  plain.reserve(name.size());
  // The unsigned type matters: as negative chars, the bytes of non-ASCII letters would fall below
  // 0x20 and be dropped.
  for (unsigned char c : name) {
    if (c == '/' || c == '\\') plain += '_';
    else if (c < 0x20 || c == 0x7f) continue;
    else plain += char(c);
  }
  // Each invalid byte may turn into a three-byte replacement character, so the length is checked
  // only after this.
  gchar* valid = g_utf8_make_valid(plain.c_str(), gssize(plain.size()));
  std::string out = trimmed(valid);
  g_free(valid);
  if (out.size() > kMaxNameBytes) {
    std::string ext = fileExtension(out);
    if (ext.size() > 16) ext.clear();
    // Only the stem is cut: 250 bytes ending in ".mkv" keep up to 196 bytes of stem plus 4 of
    // extension. It is trimmed again because the cut can end on a blank or a dot.
    out = trimmed(utf8Prefix(out.substr(0, out.size() - ext.size()), kMaxNameBytes - ext.size())) + ext;
  }
  if (out.empty()) return fallback;
  return out;
}

std::optional<std::string> contentDispositionFileName(const std::string& header) {
  if (header.empty()) return std::nullopt;
  // The header object exists only to give libsoup's parser something to read from.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Disposition", header.c_str());
  char* disposition = nullptr;
  GHashTable* params = nullptr;
  std::optional<std::string> out;
  if (soup_message_headers_get_content_disposition(headers, &disposition, &params)) {
    if (auto* name = static_cast<const char*>(params ? g_hash_table_lookup(params, "filename") : nullptr)) {
      // libsoup keeps what follows the last "/"; a "\" is a directory mark to other systems too.
      std::string n = name;
      if (auto slash = n.find_last_of("\\"); slash != std::string::npos) n = n.substr(slash + 1);
      // The empty fallback lets an unusable name come back as nothing instead of "download".
      std::string safe = safeFileComponent(n, "");
      if (!safe.empty()) out = safe;
    }
    g_free(disposition);
    if (params) g_hash_table_destroy(params);
  }
  soup_message_headers_unref(headers);
  return out;
}

std::string urlFileName(const std::string& url) {
  // The path stays encoded so that only real separators split it: "/a/b%2Fc.pdf" gives the segment
  // "b%2Fc.pdf", which unescapes to "b/c.pdf" and ends as "b_c.pdf".
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED_PATH, nullptr);
  if (!uri) return "";
  std::string path = g_uri_get_path(uri);
  g_uri_unref(uri);
  auto slash = path.find_last_of('/');
  std::string segment = slash == std::string::npos ? path : path.substr(slash + 1);
  gchar* raw = g_uri_unescape_string(segment.c_str(), nullptr);
  // A malformed escape makes the result null; the segment is then used as written.
  std::string unescaped = raw ? raw : segment;
  g_free(raw);
  return safeFileComponent(unescaped, "");
}

std::string fileExtension(const std::string& name) {
  auto dot = name.find_last_of('.');
  // ".profile" and "name." have no extension, and "a.tar.gz" has ".gz".
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "";
  std::string ext = name.substr(dot);
  // Text after a dot in a title is not an extension: "Dr. No" would give ". No", which the blank
  // rules out.
  if (ext.size() > 16 || ext.find(' ') != std::string::npos) return "";
  return ext;
}

std::string extensionForContentType(const std::string& contentType) {
  // Parameters and case are ignored: "Text/Plain; charset=utf-8" is looked up as "text/plain".
  std::string type = contentType.substr(0, contentType.find(';'));
  for (auto& c : type) c = g_ascii_tolower(c);
  while (!type.empty() && type.back() == ' ') type.pop_back();
  static const std::pair<const char*, const char*> table[] = {
      {"application/pdf", ".pdf"},   {"video/mp4", ".mp4"},          {"video/x-matroska", ".mkv"},
      {"video/webm", ".webm"},       {"video/quicktime", ".mov"},    {"video/x-msvideo", ".avi"},
      {"video/mp2t", ".ts"},         {"audio/mpeg", ".mp3"},         {"audio/mp4", ".m4a"},
      {"audio/ogg", ".ogg"},         {"audio/flac", ".flac"},        {"image/jpeg", ".jpg"},
      {"image/png", ".png"},         {"image/webp", ".webp"},        {"image/gif", ".gif"},
      {"text/plain", ".txt"},        {"application/zip", ".zip"},    {"application/epub+zip", ".epub"},
      {"application/x-subrip", ".srt"}, {"text/vtt", ".vtt"},
  };
  for (auto& [t, e] : table)
    if (type == t) return e;
  return "";
}

std::string nameWithExtension(const std::string& stem, const std::string& sourceName, const std::string& contentType) {
  std::string ext = fileExtension(sourceName);
  if (ext.empty()) ext = extensionForContentType(contentType);
  if (ext.empty()) ext = ".mp4";
  std::string base = safeFileComponent(stem);
  // Compared without regard to case, so "Film.MP4" is not turned into "Film.MP4.mp4".
  if (base.size() >= ext.size() && g_ascii_strcasecmp(base.c_str() + base.size() - ext.size(), ext.c_str()) == 0)
    return base;
  // A second pass, because a 200-byte base plus the extension is too long again; it shortens the
  // stem and keeps the extension.
  return safeFileComponent(base + ext);
}

std::string reserveFreePath(const std::string& directory, const std::string& name) {
  if (g_mkdir_with_parents(directory.c_str(), 0700) != 0)
    throw std::runtime_error("Cannot create " + directory + ": " + std::strerror(errno));
  std::string safe = safeFileComponent(name);
  std::string ext = fileExtension(safe);
  std::string stem = safe.substr(0, safe.size() - ext.size());
  // The first try is the plain name, then "film (2).mkv" up to "film (9999).mkv".
  for (int n = 1; n < 10000; ++n) {
    std::string candidate = n == 1 ? safe : stem + " (" + std::to_string(n) + ")" + ext;
    std::string path = directory + "/" + candidate;
    // A ".part" left under this name holds another download's bytes, which a new transfer would
    // take for its own.
    if (g_file_test((path + ".part").c_str(), G_FILE_TEST_EXISTS)) continue;
    // O_EXCL makes the check and the creation one step, so two tasks or processes cannot both get
    // the name.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Only a taken name is worth another number; a full disk or a missing permission would fail
    // for each one.
    if (errno != EEXIST) throw std::runtime_error("Cannot create " + path + ": " + std::strerror(errno));
  }
  throw std::runtime_error("No free file name for " + safe + " in " + directory);
}

bool moveOntoReservation(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // The kernel or file system lacks the flag, so a plain rename replaces the placeholder.
  if (errno == EINVAL || errno == ENOSYS) return g_rename(from.c_str(), to.c_str()) == 0;  // no NOREPLACE here
  if (errno != EEXIST) return false;  // the placeholder stays when there is nothing to move
  GStatBuf st;
  // Only an empty regular file is unlinked. The second rename again refuses to replace, in case
  // another file took the name in between; then the plain rename below decides.
  if (g_stat(to.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 && g_unlink(to.c_str()) == 0 &&
      ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  return g_rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace korvel
