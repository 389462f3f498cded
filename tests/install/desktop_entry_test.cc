// The launcher entry and the metainfo as the desktop reads them: both pass their validators, and
// the entry offers to open what the viewers show.
#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Checks the launcher entry and the metainfo in the source tree's desktop/ folder, not an
// installed copy. One test hands both files to outside validators through run(), which reduces
// each call to a status and one text. The other parses the entry with GKeyFile and compares its
// MimeType list with GLib's guess for sample file names.
const std::string kDesktopDir = std::string(KORVEL_SOURCE_DIR) + "/desktop/";
const std::string kEntry = kDesktopDir + "media.korvel.korvel_client.desktop";

struct Ran {
  // Stays -1 when the program could not be spawned, so a validator absent from PATH fails the test
  // with GLib's message in output.
  int status = -1;
  std::string output;
};

// The list is taken by value so the closing null can be added here. Its pointers are borrowed and
// must stay valid for the whole call.
Ran run(std::vector<const char*> argv) {
  argv.push_back(nullptr);
  gchar *out = nullptr, *err = nullptr;
  gint wait = 0;
  Ran r;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, const_cast<char**>(argv.data()), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                    &err, &wait, &error)) {
    r.output = error->message;
    g_error_free(error);
    return r;
  }
  r.output = std::string(out ? out : "") + (err ? err : "");
  g_free(out);
  g_free(err);
  // A non-zero exit and death by a signal both become 1.
  r.status = g_spawn_check_wait_status(wait, nullptr) ? 0 : 1;
  return r;
}

TEST(DesktopEntry, EntryAndMetainfoPassTheirValidators) {
  Ran entry = run({"desktop-file-validate", kEntry.c_str()});
  EXPECT_EQ(entry.status, 0) << entry.output;
  // desktop-file-validate prints hints without failing; a clean file prints nothing.
  EXPECT_EQ(entry.output, "");
  std::string metainfo = kDesktopDir + "media.korvel.korvel_client.metainfo.xml";
  Ran meta = run({"appstreamcli", "validate", "--no-net", "--pedantic", metainfo.c_str()});
  EXPECT_EQ(meta.status, 0) << meta.output;
  EXPECT_EQ(meta.output.find("W: "), std::string::npos) << meta.output;
  EXPECT_EQ(meta.output.find("E: "), std::string::npos) << meta.output;
}

TEST(DesktopEntry, LaunchesWithTheFilesAndDeclaresWhatTheViewersOpen) {
  GKeyFile* file = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_file(file, kEntry.c_str(), G_KEY_FILE_NONE, nullptr));
  g_autofree gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
  g_autofree gchar* icon = g_key_file_get_string(file, "Desktop Entry", "Icon", nullptr);
  gsize count = 0;
  gchar** types = g_key_file_get_string_list(file, "Desktop Entry", "MimeType", &count, nullptr);
  // GKeyFile hands out copies, so the strings and the list outlive the file.
  g_key_file_free(file);
  EXPECT_STREQ(exec, "korvel %F");
  EXPECT_STREQ(icon, "media.korvel.korvel_client");
  std::set<std::string> declared;
  for (gsize i = 0; i < count; ++i) declared.insert(types[i]);
  g_strfreev(types);
  // The type the desktop's own database gives each kind of file the viewers show.
  for (const char* name : {"a.mp4", "a.mkv", "a.webm", "a.avi", "a.mov", "a.m4v", "a.mpg", "a.3gp", "a.wmv",
                           "a.flv", "a.pdf", "a.jpg", "a.png", "a.gif", "a.webp", "a.bmp", "a.tiff", "a.svg"}) {
    // With no data given, the guess rests on the name alone, so none of these files has to exist.
    g_autofree gchar* type = g_content_type_guess(name, nullptr, 0, nullptr);
    EXPECT_TRUE(declared.count(type)) << name << " is " << type;
  }
}

}  // namespace
