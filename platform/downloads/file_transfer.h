#pragma once
// One HTTP GET streamed into a file on a thread of its own, so the body never passes through the
// main loop: blocking reads into a large buffer, written straight to the file. The main loop only
// decides whether to take the answer, hears coalesced progress, and enforces the time limits.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/core/task.h"
#include "platform/http/http_client.h"

namespace korvel {

// A 206 whose Content-Range does not start where the request asked.
inline constexpr const char* kRangeMismatchMessage = "The server answered a range other than the one asked for";

struct FileTransferTarget {
  std::string path;        // the body goes here, from `resumeFrom` on (anything after is cut)
  int64_t resumeFrom = 0;  // > 0: ask for the rest from this byte ("Range")
  std::string ifRange;     // the validator the held bytes came with
  // On the main loop, once a 200 or 206 answer's headers are in: whether to write its body. The
  // transfer waits for it, so whatever it records is in place before the first byte lands. On a
  // 200 to a resumed request the file starts over at byte 0.
  std::function<bool(const DownloadStart&)> accept;
  // On the main loop: bytes of the resource held (offset included) and its size (-1 unknown),
  // every `progressIntervalMs` while bytes arrive and once at the end.
  std::function<void(int64_t received, int64_t total)> progress;
  unsigned progressIntervalMs = 250;
  // Reads and writes of this size. Larger writes make the page cache take large folios, which
  // measured up to twenty times slower to fill on a loaded VM (kernel 6.18, 128 KiB and up).
  size_t bufferBytes = 64 << 10;
};

struct FileTransferResult {
  int status = 0;
  std::string reason;
  Headers headers;
  int64_t offset = 0;   // where the first written byte belongs
  int64_t written = 0;  // bytes written to the file by this transfer
  int64_t total = -1;
  bool complete = false;  // accepted, and the body ran to its end
  std::string fileError;  // the file could not be opened or written
};

// A status other than 200/206 writes nothing and is returned as is; so is an answer `accept`
// turned down. Transport failures, the limits and cancellation throw HttpError (HttpCancelled for
// cancellation), with what was written so far already in the file. Cancelling ends the thread's
// blocking read at once; the task completes only after the thread let go of the file.
Task<FileTransferResult> transferToFile(HttpRequest request, HttpLimits limits, FileTransferTarget target);

}  // namespace korvel
