/*
 * Gives download tests a common start: options that keep the database and files inside a test's
 * own folder, a task builder, and a log of what a downloader reports. A test creates the
 * downloader, attaches the log, enqueues a task and waits for its id to reach a status. Waiting
 * runs the main loop, so signals are handled meanwhile.
 */
#pragma once
// A downloader in a temporary folder against the download server on 127.0.0.1, with short
// limits so stalls and retries take milliseconds.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "peers/download_server/download_server.h"
#include "platform/core/async.h"
#include "platform/downloads/downloader.h"
#include "tests/support/test_app_host.h"

namespace korvel::testing {

inline DownloaderOptions quickOptions(const TempDir& dir) {
  DownloaderOptions o;
  o.databasePath = dir.file("records/downloads.sqlite");
  o.baseDirectory = dir.file("Documents");
  o.inactivityMs = 400;
  o.connectMs = 2000;
  o.retryDelayMs = 10;
  o.progressIntervalMs = 10;
  o.saveIntervalMs = 50;
  return o;
}

// The last status each task reported, and every status in order.
struct StatusLog {
  std::map<std::string, TaskStatus> last;
  std::vector<std::pair<std::string, TaskStatus>> all;
  int progressUpdates = 0;
  sigc::connection conn;
  explicit StatusLog(Downloader& d) {
    // The handler captures this, so a log must stay where it was built; the destructor disconnects
    // it. Progress updates are only counted and leave the statuses untouched.
    conn = d.updates().connect([this](const TaskUpdate& u) {
      if (u.kind == TaskUpdate::Kind::progress) {
        ++progressUpdates;
        return;
      }
      last[u.task.taskId] = u.status;
      all.emplace_back(u.task.taskId, u.status);
    });
  }
  ~StatusLog() { conn.disconnect(); }
  bool is(const std::string& id, TaskStatus s) const {
    auto it = last.find(id);
    return it != last.end() && it->second == s;
  }
  // Looks at the latest status only, so one that is quickly replaced by another can be missed.
  bool waitFor(const std::string& id, TaskStatus s, unsigned ms = 10000) {
    return pumpUntil([&] { return is(id, s); }, ms);
  }
};

inline DownloadTask taskFor(const std::string& id, const std::string& url, const std::string& name,
                            bool pausable = true) {
  DownloadTask t;
  t.taskId = id;
  t.url = url;
  t.filename = name;
  t.allowPause = pausable;
  t.updates = TaskUpdates::statusAndProgress;
  return t;
}

inline bool exists(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_EXISTS); }

}  // namespace korvel::testing
