// A small program around the downloader for the crash tests: it resumes what its records hold,
// enqueues the given task when no record has it, and exits once that task is complete.
#include <glib.h>

#include <cstdio>

#include "platform/core/async.h"
#include "platform/downloads/downloader.h"

using namespace korvel;

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: download_driver DB BASE_DIR URL TASK_ID\n");
    return 2;
  }
  DownloaderOptions options;
  options.databasePath = argv[1];
  options.baseDirectory = argv[2];
  options.inactivityMs = 5000;
  options.retryDelayMs = 20;
  options.saveIntervalMs = 20;
  auto downloader = Downloader::create(options);
  std::string id = argv[4];
  bool done = false, failed = false;
  auto conn = downloader->updates().connect([&](const TaskUpdate& u) {
    if (u.task.taskId != id || u.kind != TaskUpdate::Kind::status) return;
    done = u.status == TaskStatus::complete;
    failed = u.status == TaskStatus::failed || u.status == TaskStatus::notFound;
  });
  blockOn(downloader->trackTasks());
  auto record = blockOn(downloader->record(id));
  if (!record) {
    DownloadTask task;
    task.taskId = id;
    task.url = argv[3];
    task.filename = "served.bin";
    task.allowPause = true;
    blockOn(downloader->enqueue(task));
  } else if (record->status == TaskStatus::complete) {
    done = true;
  }
  while (!done && !failed) g_main_context_iteration(nullptr, TRUE);
  // The final record write is queued; let it land before leaving.
  blockOn(downloader->records());
  downloader->shutdown();
  std::printf("%s\n", done ? "complete" : "failed");
  return done ? 0 : 1;
}
