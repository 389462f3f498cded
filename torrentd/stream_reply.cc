/*
 * Sends a byte range of a torrent's file as its pieces become available, one chunk at a time. Each
 * reply is a heap object driven by events: feed appends a chunk, libsoup's wrote-chunk signal
 * calls feed again, and a missing piece pauses the message until the engine's piece watcher calls
 * it. The finished signal deletes the object, which then drops its watcher, signal handlers,
 * descriptor and message reference.
 */
#include "torrentd/stream_reply.h"

#include <fcntl.h>
#include <unistd.h>

#include <libtorrent/torrent_info.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace korvel::torrentd {
namespace {

// Upper bound for one read and one append, so a reply buffers 1 MiB of its own at most.
constexpr int64_t kChunk = 1 << 20;
// Pieces ahead of the reader that get deadlines; at least this many bytes of them.
constexpr int64_t kAheadBytes = 8 << 20;
constexpr int kMinAheadPieces = 4;

class StreamReply {
 public:
  // The hash must name a torrent the engine holds, with its metadata already present: the handle
  // and the file list are used at once. Both ends of the range are inclusive.
  StreamReply(Engine& engine, SoupServerMessage* msg, std::string hash, int index, int64_t first, int64_t last)
      : _engine(engine), _msg(SOUP_SERVER_MESSAGE(g_object_ref(msg))), _hash(std::move(hash)), _index(index),
        _pos(first), _last(last) {
    _handle = *engine.find(_hash);
    _info = _handle.torrent_file();
    _path = engine.savePath() + "/" + _info->files().file_path(lt::file_index_t(_index));
    _body = soup_server_message_get_response_body(_msg);
    // Without this libsoup would keep every chunk already sent, and a long film would pile up in
    // memory.
    soup_message_body_set_accumulate(_body, FALSE);
    _wrote = g_signal_connect(_msg, "wrote-chunk", G_CALLBACK(+[](SoupServerMessage*, gpointer p) {
                                auto* self = static_cast<StreamReply*>(p);
                                self->_pending = false;
                                self->feed();
                              }), this);
    // libsoup emits this when the client drops the connection too, so it is the one place where
    // the object is deleted.
    _finished = g_signal_connect(_msg, "finished", G_CALLBACK(+[](SoupServerMessage*, gpointer p) {
                                   delete static_cast<StreamReply*>(p);
                                 }), this);
    // The watcher hears of pieces from other torrents too, hence the hash test. It feeds only a
    // reply that is waiting; otherwise wrote-chunk does the driving.
    _watcher = engine.onPiece([this](const std::string& hash, int) {
      if (hash == _hash && _waiting) feed();
    });
    // A file not chosen for download still streams when asked for.
    if (_handle.file_priority(lt::file_index_t(_index)) == lt::dont_download)
      _handle.file_priority(lt::file_index_t(_index), lt::default_priority);
    // Containers keep their index at either end of the file.
    const auto& fs = _info->files();
    int64_t size = fs.file_size(lt::file_index_t(_index));
    // An empty file has no last byte to map to a piece.
    if (size > 0) {
      _handle.set_piece_deadline(fs.map_file(lt::file_index_t(_index), 0, 1).piece, 0);
      _handle.set_piece_deadline(fs.map_file(lt::file_index_t(_index), size - 1, 1).piece, 0);
    }
  }

  ~StreamReply() {
    // The watcher and both handlers hold a bare pointer to this object, so they must go with it.
    // The message is released last because the disconnects still need it.
    _engine.removePieceWatcher(_watcher);
    g_signal_handler_disconnect(_msg, _wrote);
    g_signal_handler_disconnect(_msg, _finished);
    if (_fd >= 0) close(_fd);
    g_object_unref(_msg);
  }

  void feed() {
    // One chunk is in flight at a time, and nothing may be appended once the body is complete.
    if (_pending || _done) return;
    if (_pos > _last) {
      _done = true;
      soup_message_body_complete(_body);
      resume();
      return;
    }
    _engine.touch(_hash);
    const auto& fs = _info->files();
    lt::peer_request at = fs.map_file(lt::file_index_t(_index), _pos, 1);
    // Runs before the test for the piece, so a missing piece has its deadline before the reply
    // starts to wait.
    lead(static_cast<int>(at.piece));
    if (!_handle.have_piece(at.piece)) {
      _waiting = true;
      // A piece that arrives elsewhere in the torrent can bring us back here still waiting; the
      // flag keeps each pause matched by one unpause.
      if (!_paused) {
        soup_server_message_pause(_msg);
        _paused = true;
      }
      return;
    }
    _waiting = false;
    // Opened only once a piece is held, and then kept for the later chunks.
    if (_fd < 0) _fd = open(_path.c_str(), O_RDONLY | O_CLOEXEC);
    // As far as the pieces held in a row reach, one chunk at most.
    int64_t want = std::min(_last - _pos + 1, kChunk);
    // Starts with the rest of the current piece, then adds whole ones. With 256 KiB pieces and a
    // start 56 KiB in, it grows 200, 456, 712, 968, 1224 KiB and is then cut to 1024.
    int64_t n = int64_t(_info->piece_size(at.piece)) - at.start;
    for (lt::piece_index_t p = at.piece; n < want;) {
      ++p;
      if (p >= _info->end_piece() || !_handle.have_piece(p)) break;
      n += _info->piece_size(p);
    }
    n = std::min(n, want);
    std::string bytes(size_t(n), '\0');
    ssize_t got = _fd < 0 ? -1 : pread(_fd, bytes.data(), size_t(n), off_t(_pos));
    if (got <= 0) {
      // A piece we hold that cannot be read: end the answer short rather than send wrong bytes.
      std::fprintf(stdout, "korvel-torrentd: cannot read %s at %lld\n", _path.c_str(), (long long)_pos);
      std::fflush(stdout);
      _done = true;
      soup_message_body_complete(_body);
      resume();
      return;
    }
    // Copied because the buffer is a local. A short read is fine: the position moves by what was
    // read, and the next feed takes up from there.
    soup_message_body_append(_body, SOUP_MEMORY_COPY, bytes.data(), gsize(got));
    _pos += got;
    _pending = true;
    resume();
  }

 private:
  void resume() {
    if (_paused) {
      _paused = false;
      soup_server_message_unpause(_msg);
    }
  }

  // Deadlines on the pieces from the reader's on, nearest first, once per piece reached.
  void lead(int piece) {
    if (piece == _ledFrom) return;
    _ledFrom = piece;
    // With 1 MiB pieces this is 8 pieces; with 4 MiB it would be 2, so the minimum of 4 applies.
    // Deadlines then rise by 10 ms a piece, and the file's last piece ends the run.
    int ahead = std::max<int>(kMinAheadPieces, int(kAheadBytes / std::max(1, _info->piece_length())));
    const auto& fs = _info->files();
    int lastPiece = static_cast<int>(fs.map_file(lt::file_index_t(_index), fs.file_size(lt::file_index_t(_index)) - 1, 1).piece);
    for (int p = piece, k = 0; p <= lastPiece && k < ahead; ++p, ++k)
      if (!_handle.have_piece(lt::piece_index_t(p))) _handle.set_piece_deadline(lt::piece_index_t(p), 10 * k);
  }

  Engine& _engine;
  SoupServerMessage* _msg;
  std::string _hash;
  int _index;
  int64_t _pos, _last;
  lt::torrent_handle _handle;
  std::shared_ptr<const lt::torrent_info> _info;
  std::string _path;
  SoupMessageBody* _body;
  gulong _wrote = 0, _finished = 0;
  unsigned long _watcher = 0;
  int _fd = -1;
  int _ledFrom = -1;
  bool _pending = false, _paused = false, _done = false, _waiting = false;
};

}  // namespace

void startStreamReply(Engine& engine, SoupServerMessage* msg, const std::string& hash, int index, int64_t first,
                      int64_t last) {
  // No owner keeps this pointer, as the reply deletes itself. The first feed is called by hand
  // because wrote-chunk cannot fire before a chunk exists.
  auto* reply = new StreamReply(engine, msg, hash, index, first, last);
  reply->feed();
}

std::string videoContentType(const std::string& path) {
  std::string lower = path;
  // Lowercased first, so "Film.MKV" matches as well.
  for (char& c : lower) c = g_ascii_tolower(c);
  auto ends = [&](const char* s) { return g_str_has_suffix(lower.c_str(), s); };
  if (ends(".mkv")) return "video/x-matroska";
  if (ends(".webm")) return "video/webm";
  if (ends(".avi")) return "video/x-msvideo";
  if (ends(".mov")) return "video/quicktime";
  if (ends(".ts")) return "video/mp2t";
  if (ends(".m4v")) return "video/x-m4v";
  return "video/mp4";
}

}  // namespace korvel::torrentd
