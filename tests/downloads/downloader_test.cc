// The background downloader against the download server: safe names, the ".part" rule, resume
// with Range + If-Range, retries of dropped transfers, stalls, delete, the bound on parallel
// transfers, and records that outlive the downloader.
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include "platform/downloads/file_names.h"
#include "platform/downloads/task_id.h"
#include "tests/downloads/downloads_fixture.h"

using namespace korvel;
using namespace korvel::testing;
using korvel::peers::DownloadServer;
using korvel::peers::ServedFile;

namespace {

// Runs the downloader against a local server whose files can be slowed, cut off, stalled or
// changed, and compares the files, records and requests that result. The fixture gives each test
// its own directory, server, downloader and status log. A typical test serves a pattern, enqueues
// a task, waits for a status or for the part file to grow, then pauses, resumes, deletes or
// restarts. Sizes are read after the awaited status, since a running transfer still changes them.
// The name tests call plain functions and need no server. A missing file has size -1, which keeps
// it apart from the empty file that reserves a name.
int64_t fileSize(const std::string& path) {
  GStatBuf st;
  return g_stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

// Chunk size and delay set how long a transfer stays open for a test to act on it: 1 MiB in 16 KiB
// chunks is 64 chunks, so 5 ms for each adds about a third of a second.
ServedFile patternFile(int64_t size, size_t chunk = 64 * 1024, unsigned delayMs = 0) {
  ServedFile f;
  f.body = DownloadServer::pattern(size, 7);
  f.chunkSize = chunk;
  f.chunkDelayMs = delayMs;
  return f;
}

// Members are destroyed in reverse order after the destructor body, so the shutdown there comes
// while the log, the server and the directory still exist. The null check is for tests that have
// already reset the downloader.
struct DownloaderTest : ::testing::Test {
  TempDir dir;
  DownloadServer server;
  std::shared_ptr<Downloader> downloader = Downloader::create(quickOptions(dir));
  StatusLog log{*downloader};
  ~DownloaderTest() override {
    if (downloader) downloader->shutdown();
  }

  // A missing record fails the test but still returns an empty TaskRecord, so callers can go on
  // without dereferencing an empty optional.
  TaskRecord recordOf(const std::string& id) {
    auto r = blockOn(downloader->record(id));
    EXPECT_TRUE(r) << id;
    return r ? *r : TaskRecord{};
  }
  // Runs one task to its end and checks the file against what the server sent.
  TaskRecord finish(const std::string& id, const std::string& path, const std::string& name) {
    // These are EXPECT checks because ASSERT needs a function returning void. Callers compare the
    // content themselves through the returned record, whose filePath may differ from the name
    // asked for.
    EXPECT_TRUE(blockOn(downloader->enqueue(taskFor(id, server.url(path), name))));
    EXPECT_TRUE(log.waitFor(id, TaskStatus::complete)) << id;
    return recordOf(id);
  }
  // The task must be enqueued first, since the path comes from its record. While the part does not
  // exist its size is -1 and the wait goes on; after ten seconds the result is false.
  bool partGrows(const std::string& id, int64_t atLeast) {
    std::string part = recordOf(id).filePath + ".part";
    return pumpUntil([&] { return fileSize(part) >= atLeast; }, 10000);
  }
};

}  // namespace

TEST(DownloadNames, OutsideNamesBecomeOneSafeComponent) {
  struct Case { std::string in, out; };
  // Separators become underscores, and leading dots go: "../../etc/passwd" turns into
  // ".._.._etc_passwd" and then "_.._etc_passwd". A name with nothing left, such as "..", becomes
  // "download". The last case passes its length of 6 because a plain C string would end at the
  // NUL.
  for (const Case& c : std::vector<Case>{{"../../etc/passwd", "_.._etc_passwd"},
                                         {"a/b.mp4", "a_b.mp4"},
                                         {"..", "download"},
                                         {".hidden", "hidden"},
                                         {"  Movie\t(2020)\n.mkv ", "Movie(2020).mkv"},
                                         {"back\\slash", "back_slash"},
                                         {"", "download"},
                                         {std::string("nul\0in", 6), "nulin"}})
    EXPECT_EQ(safeFileComponent(c.in), c.out) << c.in;
  // The input is 504 bytes long. The cut to at most 200 has to come out of the stem, or the
  // extension checked next would be lost.
  EXPECT_LE(safeFileComponent(std::string(500, 'x') + ".mp4").size(), 200u);
  EXPECT_EQ(fileExtension(safeFileComponent(std::string(500, 'x') + ".mp4")), ".mp4");

  // An empty optional means that the header offers no usable name. Unlike safeFileComponent, which
  // joins the parts with underscores, a path here is reduced to its last component: "../x.pdf"
  // gives "x.pdf". The backslash case holds two backslashes in the header itself, the quoted form
  // of one.
  struct Disposition { std::string header; std::optional<std::string> name; };
  for (const Disposition& d : std::vector<Disposition>{
           {"attachment; filename=movie.mp4", "movie.mp4"},
           {"attachment; filename=\"movie.mp4\"", "movie.mp4"},
           {"attachment; filename=\"../x.pdf\"", "x.pdf"},
           {"attachment; filename=\"a/b.pdf\"", "b.pdf"},
           {"attachment; filename=\"dir\\\\evil.pdf\"", "evil.pdf"},
           {"attachment; filename*=UTF-8''%C3%A9t%C3%A9%20notes.pdf", "\xC3\xA9t\xC3\xA9 notes.pdf"},
           {"attachment; filename=\"..\"", std::nullopt},
           {"inline", std::nullopt}})
    EXPECT_EQ(contentDispositionFileName(d.header), d.name) << d.header;

  // The last path segment is taken before percent-decoding. Decoding first would give "a/../b.mkv"
  // and leave only "b.mkv"; here the decoded slashes stay in the name and become underscores. The
  // query is dropped.
  EXPECT_EQ(urlFileName("http://h/files/a%2F..%2Fb.mkv?x=1"), "a_.._b.mkv");
  EXPECT_EQ(urlFileName("http://h/"), "");
}

TEST(DownloadNames, RealExtensionIsKept) {
  struct Case { std::string stem, source, type, out; };
  // The extension comes from the source name first, then from the media type without its
  // parameters, and is ".mp4" when neither gives one. A stem that already ends in it does not get
  // it twice, and the stem is made safe as well: "../up" becomes "_up".
  for (const Case& c : std::vector<Case>{{"Report", "report.pdf", "application/octet-stream", "Report.pdf"},
                                         {"Report", "", "application/pdf; charset=binary", "Report.pdf"},
                                         {"Movie", "", "video/x-matroska", "Movie.mkv"},
                                         {"Movie", "", "", "Movie.mp4"},
                                         {"movie", "movie.mp4", "video/mp4", "movie.mp4"},
                                         {"x.pdf", "x.pdf", "", "x.pdf"},
                                         {"../up", "up.srt", "", "_up.srt"}})
    EXPECT_EQ(nameWithExtension(c.stem, c.source, c.type), c.out) << c.stem;
}

TEST(DownloadNames, TheFinishedFileTakesItsReservedName) {
  // An empty atName means that no file exists under the final name, while "" stands for the empty
  // placeholder. The case that moves nothing must have a value, because the content check
  // dereferences it.
  struct Case { const char* what; bool source; std::optional<std::string> atName; bool moved; };
  for (const Case& c : std::vector<Case>{{"over the empty placeholder", true, "", true},
                                         {"onto a free name", true, std::nullopt, true},
                                         {"over bytes put there since, as a rename would", true, "other", true},
                                         {"nothing to move keeps the placeholder", false, "", false}}) {
    // Each case gets a new directory, so a file left by the one before cannot decide its result.
    TempDir dir;
    std::string from = dir.file("movie.mp4.part"), to = dir.file("movie.mp4");
    if (c.source) writeFile(from, "the download");
    if (c.atName) writeFile(to, *c.atName);
    EXPECT_EQ(moveOntoReservation(from, to), c.moved) << c.what;
    EXPECT_EQ(readFile(to), c.moved ? "the download" : *c.atName) << c.what;
    EXPECT_FALSE(exists(from)) << c.what;
  }
}

TEST(DownloadNames, TaskIdsAre64BitFnv1aInDecimal) {
  EXPECT_EQ(calculateHash(""), "14695981039346656037");
  // Literal results pin the algorithm, where comparing two calls would accept any repeatable hash.
  // This one also fixes the order of steps: FNV-1a xors the byte in before it multiplies, and the
  // other order gives a different number for "a".
  EXPECT_EQ(calculateHash("a"), "12638187200555641996");
  EXPECT_EQ(calculateHash("http://x/1.mp4"), calculateHash("http://x/1.mp4"));
  EXPECT_NE(calculateHash("http://x/1.mp4"), calculateHash("http://x/2.mp4"));
}

TEST_F(DownloaderTest, EveryFramingEndsWithTheServedBytes) {
  struct Case { std::string path; ServedFile::Framing framing; bool gzip; };
  int n = 0;
  for (const Case& c : std::vector<Case>{{"/length.bin", ServedFile::Framing::length, false},
                                         {"/chunked.bin", ServedFile::Framing::chunked, false},
                                         {"/eof.bin", ServedFile::Framing::eof, false},
                                         {"/packed.gz", ServedFile::Framing::length, true}}) {
    // The size grows by 1000 with each case, from 300000 to 303000, so that bytes taken from
    // another case's file cannot match.
    ServedFile f = patternFile(300000 + n * 1000);
    f.framing = c.framing;
    f.gzip = c.gzip;
    server.serve(c.path, f);
    // The increment happens here, so the id uses the old value and the file name on the next line
    // the new one: "t0" is saved as "file1.bin".
    std::string id = "t" + std::to_string(n++);
    TaskRecord r = finish(id, c.path, "file" + std::to_string(n) + ".bin");
    EXPECT_EQ(readFile(r.filePath), server.bytesOf(c.path)) << c.path;  // not decoded
    EXPECT_FALSE(exists(r.filePath + ".part")) << c.path;
    EXPECT_EQ(r.status, TaskStatus::complete);
    // The record must end with the true size under every framing, including those that do not
    // announce a length before the body.
    EXPECT_EQ(r.expectedFileSize, int64_t(server.bytesOf(c.path).size()));
    EXPECT_DOUBLE_EQ(r.progress, 1.0);
  }
}

TEST_F(DownloaderTest, PauseKeepsThePartAndResumeFetchesOnlyTheRest) {
  server.serve("/slow.bin", patternFile(1 << 20, 16 * 1024, 5));
  ASSERT_TRUE(blockOn(downloader->enqueue(taskFor("p", server.url("/slow.bin"), "slow.bin"))));
  ASSERT_TRUE(partGrows("p", 200000));
  ASSERT_TRUE(blockOn(downloader->pause("p")));
  // The part may still grow until the paused status arrives. Reading its size earlier could give a
  // number that differs from the offset the resume asks for.
  ASSERT_TRUE(log.waitFor("p", TaskStatus::paused));
  TaskRecord paused = recordOf("p");
  int64_t held = fileSize(paused.filePath + ".part");
  EXPECT_GT(held, 0);
  EXPECT_EQ(fileSize(paused.filePath), 0);  // only the reservation: nothing half-written under the name

  // Clearing the log leaves just the resume's requests, so index 0 below is the resume and a
  // second request would show up in the count.
  server.clearLog();
  ASSERT_TRUE(blockOn(downloader->resume("p")));
  ASSERT_TRUE(log.waitFor("p", TaskStatus::complete));
  EXPECT_EQ(readFile(paused.filePath), server.bytesOf("/slow.bin"));
  auto seen = server.requestsFor("/slow.bin");
  ASSERT_EQ(seen.size(), 1u);
  // The range starts at the first byte not yet held: with 212992 bytes in the part, offsets 0 to
  // 212991 are there and the header reads "bytes=212992-".
  EXPECT_EQ(findHeader(seen[0].headers, "Range"), "bytes=" + std::to_string(held) + "-");
  EXPECT_EQ(findHeader(seen[0].headers, "If-Range"), paused.validator);
  // Without this check, an empty validator could equal an absent If-Range header and the
  // comparison above would prove nothing.
  EXPECT_FALSE(paused.validator.empty());
  EXPECT_EQ(seen[0].status, 206);
}

TEST_F(DownloaderTest, ChangedOrShorterFilesStartOver) {
  // With a validator, If-Range turns the resume into a whole new answer; without one, the held
  // length no longer fits the file and the server answers 416.
  for (bool validator : {true, false}) {
    std::string path = validator ? "/changing.bin" : "/shrinking.bin", id = validator ? "c" : "s";
    ServedFile f = patternFile(1 << 20, 16 * 1024, 5);
    f.etag = validator;
    server.serve(path, f);
    ASSERT_TRUE(blockOn(downloader->enqueue(taskFor(id, server.url(path), id + ".bin"))));
    // The part must be longer than the 1000 bytes the file shrinks to in the second round, so that
    // the requested offset lies beyond its end.
    ASSERT_TRUE(partGrows(id, 300000));
    ASSERT_TRUE(blockOn(downloader->pause(id)));
    ASSERT_TRUE(log.waitFor(id, TaskStatus::paused));
    // The 900000 new bytes still reach past the 300000 waited for, so a Range request alone could
    // be answered with a piece of the new file and joined to the old bytes. If-Range is what
    // prevents that mixture.
    std::string fresh = validator ? DownloadServer::pattern(900000, 99) : DownloadServer::pattern(1000, 99);
    server.change(path, fresh);
    server.file(path).chunkDelayMs = 0;
    ASSERT_TRUE(blockOn(downloader->resume(id)));
    ASSERT_TRUE(log.waitFor(id, TaskStatus::complete)) << path;
    EXPECT_EQ(readFile(recordOf(id).filePath), fresh) << path;
    // The log still holds the first download's request, so the answers are read from the end: the
    // last is the full 200, and without a validator the one before it is the 416.
    auto seen = server.requestsFor(path);
    EXPECT_EQ(seen.back().status, 200) << path;
    if (!validator) EXPECT_EQ(seen[seen.size() - 2].status, 416);
  }
}

TEST_F(DownloaderTest, DroppedConnectionsContinueWhileTheyGetFurther) {
  ServedFile f = patternFile(2 << 20, 32 * 1024);
  f.dropEvery = 300 * 1024;
  server.serve("/dropping.bin", f);
  TaskRecord r = finish("d", "/dropping.bin", "dropping.bin");
  EXPECT_EQ(readFile(r.filePath), server.bytesOf("/dropping.bin"));
  // The file has 2097152 bytes and a connection carries at most 307200, which makes 6.8
  // connections and so at least seven requests.
  EXPECT_GE(server.requestsFor("/dropping.bin").size(), 7u);

  // Without ranges every try starts over and ends at the same place: it fails, and the cut-off
  // bytes are never passed off as the file.
  f.ranges = false;
  // The same settings stay in force apart from the ranges, so each try ends after 300 KiB of a 2
  // MiB file, however often it is repeated.
  server.serve("/stuck.bin", f);
  ASSERT_TRUE(blockOn(downloader->enqueue(taskFor("x", server.url("/stuck.bin"), "stuck.bin"))));
  ASSERT_TRUE(log.waitFor("x", TaskStatus::failed));
  TaskRecord failed = recordOf("x");
  EXPECT_FALSE(exists(failed.filePath)) << "no empty file is left to pass for the download";
  EXPECT_GT(fileSize(failed.filePath + ".part"), 0);  // what arrived stays for a retry
  EXPECT_TRUE(failed.exception.has_value());
}

TEST_F(DownloaderTest, StallFailsResumablyAfterTheInactivityLimit) {
  ServedFile f = patternFile(600000, 32 * 1024);
  f.stallAfter = 128 * 1024;
  // The stall happens once, so the resume at the end of the test can get past the 128 KiB mark and
  // finish.
  f.stallOnce = true;
  server.serve("/stall.bin", f);
  ASSERT_TRUE(blockOn(downloader->enqueue(taskFor("st", server.url("/stall.bin"), "stall.bin"))));
  ASSERT_TRUE(log.waitFor("st", TaskStatus::failed));
  TaskRecord r = recordOf("st");
  ASSERT_TRUE(r.exception);
  EXPECT_NE(r.exception->find("No data received"), std::string::npos) << *r.exception;
  EXPECT_GT(fileSize(r.filePath + ".part"), 0);
  ASSERT_TRUE(blockOn(downloader->resume("st")));
  ASSERT_TRUE(log.waitFor("st", TaskStatus::complete));
  // The path was read before the resume, so this also checks that the finished file appears under
  // the name the failed task had reserved.
  EXPECT_EQ(readFile(r.filePath), server.bytesOf("/stall.bin"));
}

TEST_F(DownloaderTest, StopsEndAReadThatIsWaitingOnASilentServer) {
  // A server that goes quiet for good, and no inactivity limit in sight: only the stop itself can
  // end the blocked read.
  DownloaderOptions o = quickOptions(dir);
  // Ten minutes is far beyond the ten seconds the wait for the part allows, so the inactivity
  // limit cannot end the read in place of the stop.
  o.inactivityMs = 600000;
  auto patient = Downloader::create(o);
  StatusLog seen(*patient);
  ServedFile f = patternFile(1 << 20, 16 * 1024);
  f.stallAfter = 64 * 1024;
  server.serve("/silent.bin", f);
  // Each stop is stored as a function so that it starts only when called, once the transfer hangs.
  // The status given for "delete" is not read, as that case checks for the missing record instead.
  struct Case { std::string id; std::function<Task<bool>()> stop; TaskStatus status; bool partKept; };
  for (const Case& c : std::vector<Case>{
           {"pause", [&] { return patient->pause("pause"); }, TaskStatus::paused, true},
           {"cancel", [&] { return patient->cancel("cancel"); }, TaskStatus::canceled, false},
           {"delete",
            [&]() -> Task<bool> {
              // A coroutine lambda reaches its captures through the lambda object, which must
              // therefore live until the coroutine ends. It does: the case holds it, and blockOn
              // returns before the loop moves on.
              co_await patient->deleteRecord("delete");
              co_return true;
            },
            TaskStatus::running, false}}) {
    ASSERT_TRUE(blockOn(patient->enqueue(taskFor(c.id, server.url("/silent.bin"), c.id + ".bin"))));
    std::string part = blockOn(patient->record(c.id))->filePath + ".part";
    // Exactly 64 KiB is all the server sends before it goes quiet. Once that is on disk, the
    // transfer has nothing left to do but wait for more.
    ASSERT_TRUE(pumpUntil([&] { return fileSize(part) == 64 * 1024; }, 10000)) << c.id;
    ASSERT_TRUE(blockOn(c.stop())) << c.id;
    if (c.id == "delete") EXPECT_FALSE(blockOn(patient->record(c.id)));  // awaited the transfer's end
    else ASSERT_TRUE(seen.waitFor(c.id, c.status)) << c.id;
    EXPECT_EQ(exists(part), c.partKept) << c.id;
  }
  patient->shutdown();
}

TEST_F(DownloaderTest, ProgressIsToldAtItsPaceNotPerPiece) {
  // Hundreds of pieces, a pace longer than the transfer: the listeners hear the end only.
  DownloaderOptions o = quickOptions(dir);
  o.progressIntervalMs = 600000;
  auto calm = Downloader::create(o);
  StatusLog seen(*calm);
  server.serve("/pieces.bin", patternFile(2 << 20, 8 * 1024, 1));
  ASSERT_TRUE(blockOn(calm->enqueue(taskFor("pieces", server.url("/pieces.bin"), "pieces.bin"))));
  ASSERT_TRUE(seen.waitFor("pieces", TaskStatus::complete));
  // The 2 MiB arrive in 256 chunks, yet a single update is expected, which shows that the final
  // one is not held back by the interval.
  EXPECT_EQ(seen.progressUpdates, 1);
  EXPECT_DOUBLE_EQ(blockOn(calm->record("pieces"))->progress, 1.0);
  calm->shutdown();
}

TEST_F(DownloaderTest, AFileThatCannotBeWrittenFailsAtOnceWithTheReason) {
  // With one slot, the second task has to queue behind the slow first one. That gives the test
  // time to block its part file before the transfer opens it.
  downloader->setMaxConcurrent(1);
  server.serve("/first.bin", patternFile(1 << 20, 16 * 1024, 10));
  server.serve("/second.bin", patternFile(100000));
  ASSERT_TRUE(blockOn(downloader->enqueue(taskFor("first", server.url("/first.bin"), "first.bin"))));
  ASSERT_TRUE(blockOn(downloader->enqueue(taskFor("second", server.url("/second.bin"), "second.bin"))));
  // While it waits its turn, something takes the name its bytes would go to.
  std::string part = recordOf("second").filePath + ".part";
  // A directory under that name makes opening the file for writing fail, whatever rights the test
  // runs with.
  ASSERT_EQ(g_mkdir(part.c_str(), 0700), 0);
  // Deleting the first task frees the only slot, and the second then starts and meets the
  // directory.
  blockOn(downloader->deleteRecord("first"));
  ASSERT_TRUE(log.waitFor("second", TaskStatus::failed));
  TaskRecord r = recordOf("second");
  ASSERT_TRUE(r.exception);
  EXPECT_NE(r.exception->find("Cannot write"), std::string::npos) << *r.exception;
  EXPECT_EQ(server.requestsFor("/second.bin").size(), 1u);  // a full disk is not retried like a dropped line
}

TEST_F(DownloaderTest, ErrorStatusesFailWithTheirDescription) {
  ServedFile gone;
  gone.status = 500;
  server.serve("/broken", gone);
  ASSERT_TRUE(blockOn(downloader->enqueue(taskFor("404", server.url("/missing"), "missing.mp4"))));
  ASSERT_TRUE(blockOn(downloader->enqueue(taskFor("500", server.url("/broken"), "broken.mp4"))));
  // A 404 has a status of its own, while the 500 ends as a plain failure; both keep the HTTP line
  // as their reason.
  ASSERT_TRUE(log.waitFor("404", TaskStatus::notFound));
  ASSERT_TRUE(log.waitFor("500", TaskStatus::failed));
  EXPECT_EQ(recordOf("404").exception.value_or(""), "HTTP 404 Not Found");
  EXPECT_EQ(recordOf("500").exception.value_or(""), "HTTP 500 Internal Server Error");
}

TEST_F(DownloaderTest, NamesAreNeverSharedOrOverwritten) {
  server.serve("/e1.mp4", patternFile(1000));
  server.serve("/e2.mp4", patternFile(2000));
  std::string docs = quickOptions(dir).baseDirectory;
  g_mkdir_with_parents(docs.c_str(), 0700);
  // No task owns this file, so the downloader can learn that the name is taken only from the disk,
  // not from its records.
  writeFile(docs + "/korvel_db.sqlite", "the watch history");

  // The two sources differ in size, 1000 and 2000 bytes, so an overwritten first file would show
  // in the sizes checked below.
  TaskRecord one = finish("e1", "/e1.mp4", "Show.mp4");
  TaskRecord two = finish("e2", "/e2.mp4", "Show.mp4");
  TaskRecord db = finish("e3", "/e1.mp4", "korvel_db.sqlite");
  TaskRecord up = finish("e4", "/e2.mp4", "../../escape.mp4");
  EXPECT_EQ(one.filePath, docs + "/Show.mp4");
  EXPECT_EQ(two.filePath, docs + "/Show (2).mp4");
  EXPECT_EQ(two.task.filename, "Show (2).mp4");
  EXPECT_EQ(readFile(one.filePath).size(), 1000u);
  EXPECT_EQ(readFile(two.filePath).size(), 2000u);
  EXPECT_EQ(db.filePath, docs + "/korvel_db (2).sqlite");
  EXPECT_EQ(readFile(docs + "/korvel_db.sqlite"), "the watch history");
  EXPECT_EQ(up.filePath, docs + "/_.._escape.mp4");
}

TEST_F(DownloaderTest, DeleteStopsTheTransferAndKeepsOnlyFinishedFiles) {
  server.serve("/slow.bin", patternFile(1 << 20, 16 * 1024, 10));
  server.serve("/done.bin", patternFile(5000));
  TaskRecord done = finish("done", "/done.bin", "done.bin");
  ASSERT_TRUE(blockOn(downloader->enqueue(taskFor("run", server.url("/slow.bin"), "slow.bin"))));
  ASSERT_TRUE(partGrows("run", 50000));
  // The path has to be read now, because the record that holds it is gone after the delete.
  std::string path = recordOf("run").filePath;

  blockOn(downloader->deleteRecord("run"));
  blockOn(downloader->deleteRecord("done"));
  EXPECT_FALSE(blockOn(downloader->record("run")));
  EXPECT_FALSE(blockOn(downloader->record("done")));
  EXPECT_EQ(blockOn(downloader->records()).size(), 0u);
  // The predicate below never holds, so the loop is pumped for the full 200 ms; a transfer still
  // alive could then write to the part or send another request.
  size_t requests = server.log().size();
  pumpUntil([] { return false; }, 200);  // an orphan would keep writing now
  EXPECT_FALSE(exists(path + ".part"));
  EXPECT_FALSE(exists(path));
  EXPECT_EQ(server.log().size(), requests);
  EXPECT_EQ(readFile(done.filePath), server.bytesOf("/done.bin"));

  // A new task may take the freed name.
  TaskRecord again = finish("again", "/done.bin", "slow.bin");
  // Getting the plain name, without a " (2)", shows that the delete also released the reservation.
  EXPECT_EQ(again.filePath, path);
}

TEST_F(DownloaderTest, AtMostTheSetNumberRunAtOnce) {
  downloader->setMaxConcurrent(2);
  size_t most = 0;
  // On every update the handler counts the tasks whose last logged status is running, and keeps
  // the highest count seen.
  sigc::connection watch = downloader->updates().connect([&](const TaskUpdate&) {
    size_t running = 0;
    for (auto& [id, s] : log.last) running += s == TaskStatus::running;
    most = std::max(most, running);
  });
  for (int i = 0; i < 5; ++i) {
    std::string path = "/f" + std::to_string(i);
    server.serve(path, patternFile(200000, 16 * 1024, 2));
    ASSERT_TRUE(blockOn(downloader->enqueue(taskFor("q" + std::to_string(i), server.url(path), "f.bin"))));
  }
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(log.waitFor("q" + std::to_string(i), TaskStatus::complete));
  // The handler refers to a local variable, and the downloader outlives this test body, so it must
  // be disconnected before the body ends.
  watch.disconnect();
  // Equality checks both sides: more than two would break the limit, and fewer would mean that the
  // slots are not used in parallel.
  EXPECT_EQ(most, 2u);
}

TEST_F(DownloaderTest, StreamTasksPauseOnlyWhereTheServerCanContinue) {
  for (bool ranges : {true, false}) {
    std::string path = ranges ? "/ranged" : "/plain", id = ranges ? "r" : "n";
    ServedFile f = patternFile(1 << 20, 16 * 1024, 10);
    f.ranges = ranges;
    server.serve(path, f);
    ASSERT_TRUE(blockOn(downloader->enqueue(taskFor(id, server.url(path), id, /*pausable=*/false))));
    // Received bytes mean that the answer's headers are in, and it is from the server's answer
    // that the downloader can tell whether a pause is possible.
    ASSERT_TRUE(partGrows(id, 20000));
    EXPECT_EQ(blockOn(downloader->pause(id)), ranges) << path;
    if (ranges) EXPECT_TRUE(log.waitFor(id, TaskStatus::paused));
    else EXPECT_TRUE(log.is(id, TaskStatus::running));
    blockOn(downloader->deleteRecord(id));
  }
}

TEST_F(DownloaderTest, RecordsOutliveTheDownloaderAndRunningTasksResume) {
  server.serve("/long.bin", patternFile(1 << 20, 16 * 1024, 5));
  ASSERT_TRUE(blockOn(downloader->enqueue(taskFor("l", server.url("/long.bin"), "long.bin"))));
  ASSERT_TRUE(partGrows("l", 100000));
  downloader->shutdown();
  pumpUntil([] { return false; }, 100);
  // The log listens to the downloader about to be destroyed, so its connection is cut first.
  log.conn.disconnect();
  downloader.reset();

  // After this the log holds requests of the new downloader only, and the first of them must carry
  // a Range header to show that it continued from the part.
  server.clearLog();
  server.file("/long.bin").chunkDelayMs = 0;
  auto again = Downloader::create(quickOptions(dir));
  StatusLog log2(*again);
  blockOn(again->trackTasks());
  ASSERT_TRUE(log2.waitFor("l", TaskStatus::complete));
  auto r = blockOn(again->record("l"));
  ASSERT_TRUE(r);
  EXPECT_EQ(readFile(r->filePath), server.bytesOf("/long.bin"));
  auto seen = server.requestsFor("/long.bin");
  ASSERT_FALSE(seen.empty());
  EXPECT_NE(findHeader(seen[0].headers, "Range"), "");
  again->shutdown();
  downloader = Downloader::create(quickOptions(dir));  // for the fixture's shutdown
}

// Two programs on the same records (the client starts as many times as the user launches it):
// the second must not take the first one's running task for a crashed one and download it too,
// which kept a paused download growing behind its "Paused" row.
TEST_F(DownloaderTest, ASecondProgramOnTheSameRecordsLeavesTheTransfersToTheFirstUntilItCloses) {
  server.serve("/slow.bin", patternFile(1 << 20, 16 * 1024, 10));
  ASSERT_TRUE(blockOn(downloader->enqueue(taskFor("p", server.url("/slow.bin"), "slow.bin"))));
  ASSERT_TRUE(partGrows("p", 100000));
  EXPECT_TRUE(downloader->runsTransfers());

  auto second = Downloader::create(quickOptions(dir));
  StatusLog secondLog(*second);
  blockOn(second->trackTasks());
  // trackTasks has already run on the second downloader and the record says running, yet it must
  // not take the transfer up while the first is alive.
  EXPECT_FALSE(second->runsTransfers());
  auto seen = blockOn(second->record("p"));
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->status, TaskStatus::running) << "shown as the first program runs it";

  ASSERT_TRUE(blockOn(downloader->pause("p")));
  ASSERT_TRUE(log.waitFor("p", TaskStatus::paused));
  std::string part = recordOf("p").filePath + ".part";
  int64_t held = fileSize(part);
  size_t requests = server.requestsFor("/slow.bin").size();
  // At 10 ms a chunk, half a second is enough for dozens of chunks, so a transfer still going on
  // would change both the size and the request count.
  pumpUntil([] { return false; }, 500);
  EXPECT_EQ(fileSize(part), held) << "the second program went on with the paused download";
  EXPECT_EQ(server.requestsFor("/slow.bin").size(), requests);

  // The first closes: the second takes over, reads the records afresh and finishes what is asked.
  downloader->shutdown();
  downloader.reset();
  ASSERT_TRUE(pumpUntil([&] { return second->runsTransfers(); }, 10000));
  // Taking over and having read the records are waited for separately, since the paused status
  // written by the first program may show up a little later.
  ASSERT_TRUE(pumpUntil([&] {
    auto r = blockOn(second->record("p"));
    return r && r->status == TaskStatus::paused;
  }));
  server.file("/slow.bin").chunkDelayMs = 0;
  ASSERT_TRUE(blockOn(second->resume("p")));
  ASSERT_TRUE(secondLog.waitFor("p", TaskStatus::complete));
  EXPECT_EQ(readFile(blockOn(second->record("p"))->filePath), server.bytesOf("/slow.bin"));
  second->shutdown();
}
