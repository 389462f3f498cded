#pragma once
// One answer to a stream request: the bytes of a file range, read from the file as the engine's
// piece bitfield says they are in, fed to the connection. While a stream is open the torrent
// downloads in order; a seek's first piece, and the pieces of a reader held up, get deadlines.
#include <libsoup/soup.h>

#include <cstdint>
#include <string>

#include "torrentd/engine.h"

namespace korvel::torrentd {

// Starts answering `msg` with bytes [first, last] of file `index` of `hash`; it frees itself when
// the answer ends or the client goes.
void startStreamReply(Engine& engine, SoupServerMessage* msg, const std::string& hash, int index, int64_t first,
                      int64_t last);

// Media type by the file's extension; video/mp4 when unknown.
std::string videoContentType(const std::string& path);

}  // namespace korvel::torrentd
