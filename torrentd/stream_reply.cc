#include "torrentd/stream_reply.h"

#include <fcntl.h>
#include <unistd.h>

#include <libtorrent/torrent_info.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace korvel::torrentd {
namespace {

constexpr int64_t kChunk = 4 << 20;
// Pieces from the one a reader waits for that get deadlines; at least this many bytes of them.
constexpr int64_t kAheadBytes = 2 << 20;
constexpr int kMinAheadPieces = 4;
// How long a reader waits for a piece before it asks for it ahead of the others.
constexpr unsigned kPatienceMs = 250;

class StreamReply {
 public:
  StreamReply(Engine& engine, SoupServerMessage* msg, std::string hash, int index, int64_t first, int64_t last)
      : _engine(engine), _hash(std::move(hash)), _index(index), _pos(first), _last(last) {
    // Every libtorrent call of the answer is here or in lead(); none where the bytes go out.
    _handle = *engine.find(_hash);
    _info = _handle.torrent_file();
    const auto& fs = _info->files();
    lt::file_index_t file(_index);
    _path = engine.savePath() + "/" + fs.file_path(file);
    _fileStart = fs.file_offset(file);
    _pieceLength = _info->piece_length();
    int64_t size = fs.file_size(file);
    _lastPiece = int((_fileStart + std::max<int64_t>(0, size - 1)) / _pieceLength);
    // A file not chosen for download still streams when asked for.
    if (_handle.file_priority(file) == lt::dont_download) _handle.file_priority(file, lt::default_priority);
    // Containers keep their index at either end of the file.
    if (size > 0) {
      _handle.set_piece_deadline(lt::piece_index_t(pieceAt(0)), 0);
      _handle.set_piece_deadline(lt::piece_index_t(_lastPiece), 0);
      // And where this answer starts, after a seek.
      if (pieceAt(first) != pieceAt(0)) _handle.set_piece_deadline(lt::piece_index_t(pieceAt(first)), 0);
    }
    _msg = SOUP_SERVER_MESSAGE(g_object_ref(msg));
    _body = soup_server_message_get_response_body(_msg);
    soup_message_body_set_accumulate(_body, FALSE);
    _wrote = g_signal_connect(_msg, "wrote-chunk", G_CALLBACK(+[](SoupServerMessage*, gpointer p) {
                                auto* self = static_cast<StreamReply*>(p);
                                self->_pending = false;
                                self->feed();
                              }), this);
    _finished = g_signal_connect(_msg, "finished", G_CALLBACK(+[](SoupServerMessage*, gpointer p) {
                                   delete static_cast<StreamReply*>(p);
                                 }), this);
    _stream = engine.openStream(_hash, Engine::StreamHooks{
                                           [this](int piece) {
                                             if (_waiting && (piece < 0 || piece == _waitPiece)) feed();
                                           },
                                           [this] { endShort("the torrent was removed"); },
                                       });
  }

  ~StreamReply() {
    if (_leadTimer) g_source_remove(_leadTimer);
    _engine.closeStream(_stream);
    g_signal_handler_disconnect(_msg, _wrote);
    g_signal_handler_disconnect(_msg, _finished);
    if (_fd >= 0) close(_fd);
    g_object_unref(_msg);
  }

  void feed() {
    // Called from libsoup's and the engine's callbacks: nothing may escape from here.
    try {
      step();
    } catch (const std::exception& e) {
      endShort(e.what());
    }
  }

 private:
  int pieceAt(int64_t pos) const { return int((_fileStart + pos) / _pieceLength); }

  void step() {
    if (_pending || _done) return;
    if (_pos > _last) {
      _done = true;
      soup_message_body_complete(_body);
      resume();
      return;
    }
    const std::vector<bool>* have = _engine.pieces(_hash);
    if (!have) return endShort("the torrent is gone");
    _engine.touch(_hash);
    int piece = pieceAt(_pos);
    if (size_t(piece) >= have->size() || !(*have)[size_t(piece)]) {
      _waiting = true;
      // A reader at the front of the in-order download just waits for it; one held up for longer
      // (it sought ahead, or the peers send other pieces) gets its pieces fetched first.
      if (!_leadTimer && piece != _ledFrom) {
        _patienceFor = piece;
        _leadTimer = g_timeout_add(kPatienceMs, +[](gpointer p) -> gboolean {
          auto* self = static_cast<StreamReply*>(p);
          self->_leadTimer = 0;
          try {
            // Still on the same piece: it is held up, not merely next.
            const std::vector<bool>* have = self->_engine.pieces(self->_hash);
            if (have && self->_waiting && self->_waitPiece == self->_patienceFor) self->lead(self->_waitPiece, *have);
          } catch (const std::exception& e) {
            self->endShort(e.what());
          }
          return G_SOURCE_REMOVE;
        }, this);
      }
      _waitPiece = piece;
      if (!_paused) {
        soup_server_message_pause(_msg);
        _paused = true;
      }
      return;
    }
    _waiting = false;
    if (_fd < 0) _fd = open(_path.c_str(), O_RDONLY | O_CLOEXEC);
    // As far as the pieces held in a row reach, one chunk at most.
    int64_t want = std::min(_last - _pos + 1, kChunk);
    int64_t n = int64_t(piece + 1) * _pieceLength - (_fileStart + _pos);
    for (int p = piece + 1; n < want && p <= _lastPiece && size_t(p) < have->size() && (*have)[size_t(p)]; ++p)
      n += _pieceLength;
    n = std::min(n, want);
    char* bytes = static_cast<char*>(g_malloc(size_t(n)));
    ssize_t got = _fd < 0 ? -1 : pread(_fd, bytes, size_t(n), off_t(_pos));
    if (got <= 0) {
      g_free(bytes);
      // A piece we hold that cannot be read: end the answer short rather than send wrong bytes.
      return endShort("cannot read " + _path + " at " + std::to_string(_pos));
    }
    soup_message_body_append(_body, SOUP_MEMORY_TAKE, bytes, gsize(got));
    _pos += got;
    _pending = true;
    resume();
  }

  // The answer stops here: the client sees the connection end before the length it was promised,
  // never a short body passed off as whole.
  void endShort(const std::string& why) {
    if (_done) return;
    _done = true;
    std::fprintf(stdout, "korvel-torrentd: stream ended early: %s\n", why.c_str());
    std::fflush(stdout);
    if (GSocket* socket = soup_server_message_get_socket(_msg)) g_socket_shutdown(socket, TRUE, TRUE, nullptr);
    soup_message_body_complete(_body);
    resume();
  }

  void resume() {
    if (_paused) {
      _paused = false;
      soup_server_message_unpause(_msg);
    }
  }

  // Deadlines only where the reader is held up: the piece it waits for and a few after it. A
  // deadline puts a piece in libtorrent's time-critical mode, which fetches it first but slows the
  // whole download, so pieces the download brings in time anyway get none. They are posted to
  // libtorrent's thread; nothing here waits for it.
  void lead(int piece, const std::vector<bool>& have) {
    if (piece == _ledFrom) return;
    _ledFrom = piece;
    int ahead = std::max<int>(kMinAheadPieces, int(kAheadBytes / std::max(1, _pieceLength)));
    for (int p = piece, k = 0; p <= _lastPiece && k < ahead; ++p, ++k)
      if (size_t(p) >= have.size() || !have[size_t(p)]) _handle.set_piece_deadline(lt::piece_index_t(p), 10 * k);
  }

  Engine& _engine;
  SoupServerMessage* _msg = nullptr;
  std::string _hash;
  int _index;
  int64_t _pos, _last;
  lt::torrent_handle _handle;
  std::shared_ptr<const lt::torrent_info> _info;
  std::string _path;
  int64_t _fileStart = 0;
  int _pieceLength = 1;
  int _lastPiece = 0;
  SoupMessageBody* _body = nullptr;
  gulong _wrote = 0, _finished = 0;
  unsigned long _stream = 0;
  int _fd = -1;
  int _ledFrom = -1;
  int _waitPiece = -1;
  guint _leadTimer = 0;
  int _patienceFor = -1;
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
