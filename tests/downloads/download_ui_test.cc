// The downloads page and the "Add New Download" dialog against the download server: status
// texts and controls, pause and resume (at several points of a slow transfer), the size, speed
// and folder lines, delete, opening a finished file, and the dialog's check.
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include "app/features/doc_viewer/ui/doc_viewer.h"
#include "app/features/downloads/download_format.h"
#include "app/features/downloads/ui/download_dialog.h"
#include "app/features/downloads/ui/download_item.h"
#include "app/pages/download_page.h"
#include "platform/downloads/download_store.h"
#include "platform/http/http_client.h"
#include "platform/router/navigator.h"
#include "tests/downloads/downloads_fixture.h"
#include "tests/support/ui_harness.h"

using namespace korvel;
using namespace korvel::testing;
using korvel::peers::DownloadServer;
using korvel::peers::ServedFile;

namespace {

// Fills only what the text functions are tested on; the task, the received bytes and the speed
// keep their defaults. Progress is stored as given, negative values included.
TaskRecord recordIn(TaskStatus status, double progress, int64_t size, std::optional<std::string> error = {}) {
  TaskRecord r;
  r.status = status;
  r.progress = progress;
  r.expectedFileSize = size;
  r.exception = std::move(error);
  return r;
}

// Members are destroyed in reverse order: the service goes first, then the navigator with its
// pages, the window, the server and last the folder that the downloads were written to. TearDown
// disposes the service while the page still exists.
struct DownloadUi : ::testing::Test {
  TempDir dir;
  DownloadServer server;
  test::TestWindow window{1000, 700};
  Navigator nav;
  std::shared_ptr<DownloadService> service =
      std::make_shared<DownloadService>(Downloader::create(quickOptions(dir)));
  // Owned by nav and valid as long as nav keeps it; tests also compare it with nav.top() to see
  // that the page is in front again.
  DownloadPage* page = nullptr;

  void SetUp() override {
    blockOn(service->initialize());
    // The cast is to a reference, so a page of another type throws here instead of leaving a null
    // pointer for the tests.
    page = &dynamic_cast<DownloadPage&>(
        nav.push(std::make_unique<DownloadPage>(service, HttpClient::shared()), PushOptions{Presentation::Page, false}));
    window.showContent(nav);
    // The first load has to be over, or a test could read the list before it is filled.
    ASSERT_TRUE(test::pumpUntil([&] { return !page->state().loading(); }));
  }
  void TearDown() override { service->dispose(); }

  // Gives an empty string when there is no such row or label, so a wait for a certain text simply
  // goes on until the row appears.
  std::string statusOf(const std::string& title) {
    for (auto* w : test::findAllByName(*page, "download-item", true)) {
      auto* item = dynamic_cast<DownloadItem*>(w);
      if (item && DownloadItem::titleOf(item->record()) == title)
        if (auto* l = test::findAs<Gtk::Label>(*item, "download-status")) return l->get_text();
    }
    return "";
  }
  // The row belongs to the page. The helpers below ask for it anew on each call, so none of them
  // holds on to a row while the list changes.
  DownloadItem* itemOf(const std::string& title) {
    for (auto* w : test::findAllByName(*page, "download-item", true))
      if (auto* item = dynamic_cast<DownloadItem*>(w); item && DownloadItem::titleOf(item->record()) == title) return item;
    return nullptr;
  }
  // "<hidden>" stands for a missing row or a label that is not found, which keeps it apart from a
  // label with empty text.
  std::string textOf(const std::string& title, const std::string& name) {
    auto* item = itemOf(title);
    auto* l = item ? test::findAs<Gtk::Label>(*item, name, true) : nullptr;
    return l ? std::string(l->get_text()) : std::string("<hidden>");
  }
  // -1 lies below every real fraction, so a comparison such as barOf(...) > 0 stays false while
  // there is no bar.
  double barOf(const std::string& title) {
    auto* item = itemOf(title);
    auto* bar = item ? test::findAs<Gtk::ProgressBar>(*item, "download-progress", true) : nullptr;
    return bar ? bar->get_fraction() : -1;
  }
  bool clickControl(const std::string& title, const std::string& control) {
    auto* item = itemOf(title);
    auto* button = item ? test::findAs<Gtk::Button>(*item, control, true) : nullptr;
    return button && test::click(*button);
  }
  // Null unless the dialog is the topmost page, so the same call serves to wait for it to open and
  // to close.
  DownloadDialog* dialog() {
    Page* top = nav.top();
    return top ? dynamic_cast<DownloadDialog*>(top) : nullptr;
  }
  Gtk::Entry* entry(const std::string& name) {
    auto* d = dialog();
    return d ? test::findAs<Gtk::Entry>(*d, name) : nullptr;
  }
  std::string label(const std::string& name) {
    auto* l = dialog() ? test::findAs<Gtk::Label>(*dialog(), name, true) : nullptr;
    return l ? std::string(l->get_text()) : std::string("<hidden>");
  }
  // Needs the dialog open. It returns once validation has ended and the window has settled, so
  // labels can be read right after it. A failed ASSERT leaves only this helper, not the test that
  // called it.
  void check(const std::string& url) {
    entry("Paste your download URL here")->set_text(url);
    ASSERT_TRUE(test::click(*test::findAs<Gtk::Button>(*dialog(), "Check URL", true)));
    ASSERT_TRUE(test::pumpUntil([&] { return !dialog()->state().validating(); }));
    test::settle();
  }
};

}  // namespace

TEST(DownloadTexts, SizesAndStatusLines) {
  struct Size { int64_t n; std::string text; };
  // Steps are of 1024: 1023 stays in bytes, 1536 / 1024 is 1.5 KB, and 1610612736 is 1.5 times
  // 2^30.
  for (const Size& s : std::vector<Size>{{0, "0 B"}, {1023, "1023 B"}, {1536, "1.5 KB"}, {1048576, "1.0 MB"},
                                         {1610612736, "1.5 GB"}})
    EXPECT_EQ(formatFileSize(s.n), s.text);

  struct Case { TaskRecord record; std::string text; StatusColour colour; bool bar; StatusControl control; };
  // Only a running row offers pause, only a paused one resume, and only a complete one has no bar.
  // The enqueued amount comes from the progress: 0.5 of 5242880 bytes is 2.50 MB. Negative
  // progress counts as 0.00 MB, and a size of -1 reads as unknown.
  for (const Case& c : std::vector<Case>{
           {recordIn(TaskStatus::running, 0.4567, 1000), "Downloading... 45.7%", StatusColour::blue, true, StatusControl::pause},
           {recordIn(TaskStatus::complete, 1, 5242880), "Downloaded", StatusColour::green, false, StatusControl::del},
           {recordIn(TaskStatus::paused, 0.5, 1000), "Paused", StatusColour::orange, true, StatusControl::resume},
           {recordIn(TaskStatus::failed, 0.1, 1000, "HTTP 500"), "Failed (HTTP 500)", StatusColour::red, true, StatusControl::del},
           {recordIn(TaskStatus::enqueued, 0.5, 5242880), "TaskStatus.enqueued (2.50 MB / 5.00 MB)", StatusColour::grey, true, StatusControl::del},
           {recordIn(TaskStatus::canceled, -1, 5242880), "TaskStatus.canceled (0.00 MB / 5.00 MB)", StatusColour::grey, true, StatusControl::del},
           {recordIn(TaskStatus::notFound, -2, -1), "TaskStatus.notFound (0.00 MB / unknown size)", StatusColour::grey, true, StatusControl::del}}) {
    StatusLook look = statusLookOf(c.record);
    EXPECT_EQ(look.text, c.text);
    EXPECT_EQ(look.colour, c.colour) << c.text;
    EXPECT_EQ(look.showBar, c.bar) << c.text;
    EXPECT_EQ(look.control, c.control) << c.text;
  }
}

TEST(DownloadTexts, SizeSpeedTimeLeftAndFolderLines) {
  // 3 MB are left at 512 KB/s, which makes the 6 s expected below.
  TaskRecord running = recordIn(TaskStatus::running, 0.25, 4 << 20);
  running.received = 1 << 20;
  running.bytesPerSecond = 512 * 1024;
  // Without a total there is nothing to count down to, so the line has the received amount and the
  // speed but neither "of" nor a time left.
  TaskRecord unknownSize = recordIn(TaskStatus::running, 0, -1);
  unknownSize.received = 1536;
  unknownSize.bytesPerSecond = 1024;
  // With no received count the amount is worked out from the progress: 0.5 of 2 MB is 1.0 MB.
  TaskRecord stopped = recordIn(TaskStatus::paused, 0.5, 2 << 20);  // read back: nothing measured yet
  struct Case { TaskRecord record; std::string line; };
  for (const Case& c : std::vector<Case>{
           {running, "1.0 MB of 4.0 MB \u00b7 512.0 KB/s \u00b7 6 s left"},
           {unknownSize, "1.5 KB \u00b7 1.0 KB/s"},
           {stopped, "1.0 MB of 2.0 MB"},
           {recordIn(TaskStatus::complete, 1, 5242880), "5.0 MB"},
           {recordIn(TaskStatus::enqueued, 0, -1), ""}})
    EXPECT_EQ(sizeLineOf(c.record), c.line);
  struct Left { double s; std::string text; };
  // Times round up to the unit shown: 0.2 s becomes 1 s, and 61 s becomes 2 min. From an hour on
  // both parts are given, even when the minutes are 0.
  for (const Left& l : std::vector<Left>{{0.2, "1 s left"}, {59, "59 s left"}, {61, "2 min left"}, {3600, "1 h 0 min left"},
                                         {3 * 3600 + 5 * 60, "3 h 5 min left"}})
    EXPECT_EQ(formatTimeLeft(l.s), l.text);
  EXPECT_EQ(folderOf("/home/ann/Documents/downloads/a.pdf", "/home/ann"), "~/Documents/downloads");
  // /home/ann is a prefix of this path as text but not as a folder, so it must not be shortened to
  // ~.
  EXPECT_EQ(folderOf("/home/annie/a.pdf", "/home/ann"), "/home/annie");
  EXPECT_EQ(folderOf("/a.pdf", "/home/ann"), "/");
}

TEST_F(DownloadUi, PauseStopsTheFileAtEveryPointAndTheRowAndTheRecordAgree) {
  // Slow enough to be paused early, midway and late; the task asks for status updates only, as
  // the stream list's do, so its row must still follow the progress.
  const int64_t size = 3 << 20;
  // 192 chunks of 16 KB at 15 ms each make close to 3 s of transfer.
  server.serve("/slow.bin", ServedFile{.body = DownloadServer::pattern(size, 9), .chunkDelayMs = 15, .chunkSize = 16 * 1024});
  // The task itself is not marked pausable, yet its row has to offer Pause and honour it.
  DownloadTask task = taskFor("s", server.url("/slow.bin"), "Slow.bin", /*pausable=*/false);
  task.updates = TaskUpdates::status;
  blockOn(service->startDownload(task));
  ASSERT_TRUE(test::pumpUntil([&] { return statusOf("Slow.bin").rfind("Downloading... ", 0) == 0; }));
  // Until it is complete the transfer writes to the final path plus ".part", so the size of that
  // file is what has really been stored.
  std::string part = blockOn(service->getById("s"))->filePath + ".part";
  // A missing file gives -1, which no waiting point accepts.
  auto held = [&] {
    GStatBuf st;
    return g_stat(part.c_str(), &st) == 0 ? int64_t(st.st_size) : int64_t(-1);
  };

  // Carries the bar's position over from one pause to the next, so after a resume the bar must
  // pass it and not merely move again from zero.
  double lastBar = 0;
  for (double point : {0.1, 0.4, 0.7}) {
    // The points are 314572, 1258291 and 2202009 bytes on disk, measured on the file and not on
    // what the row claims.
    ASSERT_TRUE(test::pumpUntil([&] { return held() >= int64_t(point * double(size)); }, 30000)) << point;
    // The row moves with the transfer, its size line included.
    ASSERT_TRUE(test::pumpUntil([&] { return barOf("Slow.bin") > lastBar; })) << point;
    EXPECT_NE(textOf("Slow.bin", "download-size").find(" of 3.0 MB"), std::string::npos) << point;
    ASSERT_TRUE(clickControl("Slow.bin", "Pause")) << point;
    ASSERT_TRUE(test::pumpUntil([&] { return statusOf("Slow.bin") == "Paused"; })) << point;
    // Taken once the row says "Paused"; from that moment not one more byte may be written.
    int64_t atPause = held();
    // The count shows that the pause holds on the network side too, with no retry sent behind it.
    size_t requests = server.requestsFor("/slow.bin").size();
    // At 15 ms a chunk this is time for about 40 chunks, or 640 KB, so a transfer still running
    // could not go unnoticed.
    test::pumpFor(600);  // what a transfer left running would write meanwhile
    EXPECT_EQ(held(), atPause) << "the file grew after the pause at " << point;
    EXPECT_EQ(server.requestsFor("/slow.bin").size(), requests) << point;
    EXPECT_EQ(statusOf("Slow.bin"), "Paused") << point;
    EXPECT_EQ(blockOn(service->getById("s"))->status, TaskStatus::paused) << point;
    EXPECT_EQ(service->task("s")->status, TaskStatus::paused) << point;
    // What the records file holds says the same, for the next start.
    std::optional<TaskRecord> stored;
    // The record may be written after the row has changed, so this polls. Each try opens a second
    // store on the same file and so reads what is stored there, not what the service holds in
    // memory.
    ASSERT_TRUE(test::pumpUntil([&] {
      DownloadStore store(quickOptions(dir).databasePath);
      for (auto& r : blockOn(store.all()))
        if (r.task.taskId == "s") stored = r;
      return stored && stored->status == TaskStatus::paused;
    })) << point;
    // The stored progress may lag behind the file but not run ahead of it, since that would claim
    // bytes that are not there. The 1e-9 only absorbs rounding.
    EXPECT_LE(stored->progress, double(atPause) / double(size) + 1e-9) << point;
    lastBar = barOf("Slow.bin");
    // 0.02 of 3 MB is about 63 KB, so the bar may be nearly four chunks off.
    EXPECT_NEAR(lastBar, double(atPause) / double(size), 0.02) << point;
    ASSERT_TRUE(clickControl("Slow.bin", "Resume")) << point;
    // The next round measures a moving transfer, so it must not begin before the row has left
    // "Paused".
    ASSERT_TRUE(test::pumpUntil([&] { return statusOf("Slow.bin").rfind("Downloading... ", 0) == 0; })) << point;
  }
  server.file("/slow.bin").chunkDelayMs = 0;
  ASSERT_TRUE(test::pumpUntil([&] { return statusOf("Slow.bin") == "Downloaded"; }, 30000));
  // Comparing every byte shows that the pieces from before and after the three pauses join with no
  // gap or overlap.
  EXPECT_EQ(readFile(blockOn(service->getById("s"))->filePath), server.bytesOf("/slow.bin"));
  EXPECT_EQ(textOf("Slow.bin", "download-size"), "3.0 MB");
  EXPECT_EQ(blockOn(service->getById("s"))->status, TaskStatus::complete);
}

TEST_F(DownloadUi, AFailedDownloadLeavesNoEmptyFileAndTheRowTellsWhere) {
  ServedFile missing;
  missing.status = 404;
  server.serve("/gone.pdf", missing);
  blockOn(service->startDownload(taskFor("g", server.url("/gone.pdf"), "Gone.pdf")));
  // A 404 ends as notFound, a status of its own beside failed.
  ASSERT_TRUE(test::pumpUntil([&] { return blockOn(service->getById("g"))->status == TaskStatus::notFound; }));
  // The record keeps its path although nothing is left on disk there.
  std::string path = blockOn(service->getById("g"))->filePath;
  EXPECT_FALSE(exists(path)) << "a 0-byte placeholder was left behind";
  EXPECT_FALSE(exists(path + ".part"));
  // The name is held again once it is retried, and the file lands under it.
  server.serve("/gone.pdf", ServedFile{.body = "now here"});
  // Resume also restarts a task that ended as notFound, here with the same address now serving a
  // body of 8 bytes.
  ASSERT_TRUE(blockOn(service->downloader()->resume("g")));
  ASSERT_TRUE(test::pumpUntil([&] { return blockOn(service->getById("g"))->status == TaskStatus::complete; }));
  EXPECT_EQ(readFile(blockOn(service->getById("g"))->filePath), "now here");
  ASSERT_TRUE(test::pumpUntil([&] { return statusOf("Gone.pdf") == "Downloaded"; }));
  EXPECT_EQ(textOf("Gone.pdf", "download-folder"), folderOf(path, g_get_home_dir()));
  EXPECT_EQ(textOf("Gone.pdf", "download-size"), "8 B");
}

TEST_F(DownloadUi, EmptyPageOffersANewDownload) {
  EXPECT_TRUE(test::showsText(*page, "No downloads yet"));
  EXPECT_TRUE(test::findAs<Gtk::Button>(*page, "New Download", true));
  test::saveScreenshot(window, test::artifactPath("downloads-empty.png"));
}

TEST_F(DownloadUi, PauseResumeDeleteAndOpen) {
  server.serve("/movie.mp4", ServedFile{.body = DownloadServer::pattern(1 << 20, 3), .chunkDelayMs = 10, .chunkSize = 16 * 1024});
  DownloadTask task = taskFor("m", server.url("/movie.mp4"), "Movie.mp4", /*pausable=*/false);
  task.updates = TaskUpdates::status;
  blockOn(service->startDownload(task));
  page->state().refreshDownloads();  // a task started elsewhere shows at the next refresh
  ASSERT_TRUE(test::pumpUntil([&] { return statusOf("Movie.mp4").rfind("Downloading... ", 0) == 0; }));
  test::saveScreenshot(window, test::artifactPath("downloads-running.png"));

  ASSERT_TRUE(clickControl("Movie.mp4", "Pause"));
  ASSERT_TRUE(test::pumpUntil([&] { return statusOf("Movie.mp4") == "Paused"; }));
  auto* bar = test::findAs<Gtk::ProgressBar>(*itemOf("Movie.mp4"), "download-progress", true);
  ASSERT_TRUE(bar);
  EXPECT_TRUE(bar->get_style_context()->has_class("orange"));
  EXPECT_GT(bar->get_fraction(), 0.0);
  test::saveScreenshot(window, test::artifactPath("downloads-paused.png"));

  server.file("/movie.mp4").chunkDelayMs = 0;
  ASSERT_TRUE(clickControl("Movie.mp4", "Resume"));
  ASSERT_TRUE(test::pumpUntil([&] { return statusOf("Movie.mp4") == "Downloaded"; }, 10000));
  EXPECT_FALSE(test::findAs<Gtk::ProgressBar>(*itemOf("Movie.mp4"), "download-progress", true));
  // Read now, because deleting the row further down takes the record away and the file has to be
  // looked up after that.
  std::string path = blockOn(service->getById("m"))->filePath;
  EXPECT_EQ(readFile(path), server.bytesOf("/movie.mp4"));

  // Activating the card opens the file in the document viewer.
  itemOf("Movie.mp4")->activate();
  ASSERT_TRUE(test::pumpUntil([&] { return dynamic_cast<DocViewer*>(nav.top()) != nullptr; }));
  nav.pop();
  // The row and its controls are on the downloads page, so it has to be in front again before
  // Delete is clicked.
  ASSERT_TRUE(test::pumpUntil([&] { return nav.top() == page; }));

  ASSERT_TRUE(clickControl("Movie.mp4", "Delete"));
  ASSERT_TRUE(test::pumpUntil([&] { return test::showsText(*page, "No downloads yet"); }));
  EXPECT_EQ(readFile(path), server.bytesOf("/movie.mp4"));  // the finished file stays
}

TEST_F(DownloadUi, DialogChecksTheUrlAndKeepsTheRealExtension) {
  ASSERT_TRUE(test::click(*test::findAs<Gtk::Button>(*page, "New Download", true)));
  ASSERT_TRUE(test::pumpUntil([&] { return dialog() != nullptr; }));
  test::settle();
  // An empty field: the check does nothing.
  ASSERT_TRUE(test::click(*test::findAs<Gtk::Button>(*dialog(), "Check URL", true)));
  test::settle();
  // An empty log shows that the check did not send a request for the empty field.
  EXPECT_TRUE(server.log().empty());
  EXPECT_EQ(label("download-error"), "<hidden>");
  EXPECT_FALSE(test::findAs<Gtk::Button>(*dialog(), "Download")->get_sensitive());

  ServedFile noHead;
  noHead.body = "x";
  // The file is there for a GET, but the server refuses HEAD, and the check has to report that as
  // not accessible.
  noHead.headAllowed = false;
  server.serve("/nohead", noHead);
  struct Bad { std::string url, error; };
  // The first two addresses are well formed and fail at the server. The other three fail on their
  // form: a scheme that is not accepted, no host, and no scheme at all.
  for (const Bad& b : std::vector<Bad>{{server.url("/nohead"), "Invalid URL: Exception: Could not access file"},
                                       {server.url("/missing"), "Invalid URL: Exception: Could not access file"},
                                       {"ftp://example.org/file.pdf", "Invalid URL: Exception: Invalid URL"},
                                       {"http:///nohost", "Invalid URL: Exception: Invalid URL"},
                                       {"not a url", "Invalid URL: Exception: Invalid URL"}}) {
    check(b.url);
    EXPECT_EQ(label("download-error"), b.error) << b.url;
    EXPECT_FALSE(test::findAs<Gtk::Button>(*dialog(), "Download")->get_sensitive()) << b.url;
  }

  ServedFile pdf;
  pdf.body = std::string(1536, 'p');
  pdf.contentType = "application/pdf";
  // The offered name climbs two folders up. Only its last part, report.pdf, may be kept, and the
  // name field gets it without the extension.
  pdf.disposition = "attachment; filename=\"../../report.pdf\"";
  server.serve("/get", pdf);
  check(server.url("/get"));
  EXPECT_EQ(label("download-error"), "<hidden>");
  EXPECT_EQ(label("download-size"), "1.5 KB");
  EXPECT_EQ(label("download-type"), "application/pdf");
  EXPECT_EQ(label("download-filename"), "report.pdf");
  EXPECT_EQ(entry("Enter a name for this download")->get_text(), "report");
  test::saveScreenshot(window, test::artifactPath("download-dialog.png"));

  // An edit forgets what the check found.
  entry("Paste your download URL here")->set_text(server.url("/get?x"));
  // The query makes it another address, so the size found for the old one goes and Download is
  // disabled until a new check.
  test::settle();
  EXPECT_EQ(label("download-size"), "<hidden>");
  EXPECT_FALSE(test::findAs<Gtk::Button>(*dialog(), "Download")->get_sensitive());
  // Checked again because the edit has disabled Download, which the next steps click.
  check(server.url("/get"));

  entry("Enter a name for this download")->set_text("");
  ASSERT_TRUE(test::click(*test::findAs<Gtk::Button>(*dialog(), "Download", true)));
  test::settle();
  EXPECT_TRUE(test::showsText(*dialog(), "Please enter a name"));
  // Typed without an extension: the row is titled "Quarterly", while the file gets the .pdf of the
  // checked name.
  entry("Enter a name for this download")->set_text("Quarterly");
  ASSERT_TRUE(test::click(*test::findAs<Gtk::Button>(*dialog(), "Download", true)));
  ASSERT_TRUE(test::pumpUntil([&] { return dialog() == nullptr; }));
  ASSERT_TRUE(test::pumpUntil([&] { return statusOf("Quarterly") == "Downloaded"; }, 10000));
  auto all = blockOn(service->getAllDownloads());
  // One record only, so neither the failed checks nor the click with an empty name has started a
  // download.
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].filePath, quickOptions(dir).baseDirectory + "/downloads/Quarterly.pdf");
  EXPECT_EQ(readFile(all[0].filePath), pdf.body);
}

// The navigator goes while "Add New Download" is open (the window closing under it): the answer
// that it still delivers afterwards must not reach the page that went with it.
TEST_F(DownloadUi, ANavigatorGoneUnderTheOpenDialogLeavesThePageAlone) {
  // A second navigator on the heap, so it can be destroyed in the middle of the test while the
  // fixture's own stays whole.
  auto other = std::make_unique<Navigator>();
  auto& gone = dynamic_cast<DownloadPage&>(
      other->push(std::make_unique<DownloadPage>(service, HttpClient::shared()), PushOptions{Presentation::Page, false}));
  window.showContent(*other);
  ASSERT_TRUE(test::pumpUntil([&] { return !gone.state().loading(); }));
  ASSERT_TRUE(test::click(*test::findAs<Gtk::Button>(gone, "New Download", true)));
  ASSERT_TRUE(test::pumpUntil([&] { return dynamic_cast<DownloadDialog*>(other->top()) != nullptr; }));
  // Destroys the page and the dialog on it, so the reference gone must not be used from here on.
  other.reset();
  // Runs what the closing dialog has left pending; an answer delivered to the destroyed page would
  // do its harm here.
  test::settle();
  window.showContent(nav);
  EXPECT_TRUE(test::pumpUntil([&] { return nav.top() == page; }));
}
