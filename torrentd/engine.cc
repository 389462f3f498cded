#include "torrentd/engine.h"

#include <glib/gstdio.h>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/magnet_uri.hpp>
#include <libtorrent/read_resume_data.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>
#include <libtorrent/write_resume_data.hpp>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace korvel::torrentd {
namespace {

std::string hexOf(const lt::sha1_hash& h) {
  std::ostringstream out;
  out << h;
  return out.str();
}

// Add-ons name torrents by their v1 hash; a v2-only torrent by its truncated v2 hash.
std::string keyOf(const lt::info_hash_t& ih) { return hexOf(ih.has_v1() ? ih.v1 : ih.get_best()); }
std::string keyOf(const lt::torrent_handle& h) { return keyOf(h.info_hashes()); }

// Flushed line by line, so that a reader on a pipe, where stdout is normally fully buffered, sees
// each line at once.
void say(const std::string& line) {
  std::fprintf(stdout, "korvel-torrentd: %s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

// The result has the same form as the keys of _torrents, so either spelling of a hash finds the
// same entry. The length picks the format: 40 characters are hex, 32 are base32 at 5 bits each,
// which also makes 160 bits.
std::optional<std::string> normalHash(const std::string& text) {
  if (text.size() == 40) {
    std::string out;
    for (char c : text) {
      if (!g_ascii_isxdigit(c)) return std::nullopt;
      out += g_ascii_tolower(c);
    }
    return out;
  }
  if (text.size() == 32) {
    // RFC 4648 base32, 160 bits.
    unsigned char bytes[20] = {};
    // `bit` counts output bits from the highest bit of the first byte, running on across
    // characters. A leading 'B' is 1, or 00001, so only bit 4 is set: bytes[0] becomes 0x80 >> 4 =
    // 0x08. "B" followed by 31 "A" therefore gives "08" and 38 zeros.
    int bit = 0;
    for (char c : text) {
      int v;
      if (c >= 'A' && c <= 'Z') v = c - 'A';
      else if (c >= 'a' && c <= 'z') v = c - 'a';
      else if (c >= '2' && c <= '7') v = c - '2' + 26;
      else return std::nullopt;
      for (int i = 4; i >= 0; --i, ++bit)
        if (v & (1 << i)) bytes[bit / 8] |= (unsigned char)(0x80 >> (bit % 8));
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
      out += hex[b >> 4];
      out += hex[b & 15];
    }
    return out;
  }
  return std::nullopt;
}

Engine::Engine(EngineOptions options) : _options(std::move(options)) {
  g_mkdir_with_parents((_options.dataDir + "/resume").c_str(), 0700);
  g_mkdir_with_parents(_options.downloadDir.c_str(), 0700);
  lt::settings_pack pack;
  pack.set_str(lt::settings_pack::listen_interfaces, _options.peerListen);
  pack.set_bool(lt::settings_pack::enable_dht, _options.discovery);
  pack.set_bool(lt::settings_pack::enable_lsd, _options.discovery);
  pack.set_bool(lt::settings_pack::enable_upnp, _options.discovery);
  pack.set_bool(lt::settings_pack::enable_natpmp, _options.discovery);
  pack.set_int(lt::settings_pack::alert_mask, lt::alert_category::status | lt::alert_category::storage |
                                                  lt::alert_category::error | lt::alert_category::piece_progress |
                                                  (_options.verbose ? lt::alert_category::peer | lt::alert_category::connect
                                                                    : lt::alert_category_t{}));
  // One disk thread does the writes and the checks of downloaded pieces in the order they were
  // asked for, so a piece reported finished is in its file by then: streams read it from there.
  pack.set_int(lt::settings_pack::aio_threads, 1);
  // Outgoing connections over TCP: uTP is tried first otherwise, and a peer without it costs a
  // connect timeout of seconds before the first byte; its delay-based congestion control also
  // backs off whenever the machine is busy, which a stream cannot afford.
  pack.set_bool(lt::settings_pack::enable_outgoing_utp, false);
  _hub->engine = this;
  _session = std::make_unique<lt::session>(lt::session_params(pack));
  AlertHub* hub = _hub;
  _session->set_alert_notify([hub] { notifyFromLibtorrent(hub); });
  loadResumeData();
  _tick = g_timeout_add_seconds(10, [](gpointer p) -> gboolean {
    auto* self = static_cast<Engine*>(p);
    for (auto& [key, t] : self->_torrents) {
      try {
        if (t.handle.need_save_resume_data()) self->requestSave(t);
      } catch (const std::exception& e) {
        say("resume data of " + key + ": " + e.what());
      }
    }
    self->enforceDiskCap();
    return G_SOURCE_CONTINUE;
  }, this);
}

Engine::~Engine() {
  if (_tick) g_source_remove(_tick);
  for (auto& [key, t] : _torrents)
    if (t.saveSoon) g_source_remove(t.saveSoon);
  _session->set_alert_notify([] {});
  // An idle source still queued finds no engine.
  _hub->engine = nullptr;
}

void Engine::notifyFromLibtorrent(AlertHub* hub) {
  // Runs on libtorrent's thread: it may only queue. One source at a time is enough, since the
  // handler pops every alert there is.
  if (hub->queued.exchange(true)) return;
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer p) -> gboolean {
        auto* h = static_cast<AlertHub*>(p);
        h->queued.store(false);
        if (h->engine) h->engine->handleAlerts();
        return G_SOURCE_REMOVE;
      },
      hub, nullptr);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

Engine::Torrent* Engine::get(const std::string& hash) {
  auto it = _torrents.find(hash);
  return it == _torrents.end() ? nullptr : &it->second;
}

std::optional<lt::torrent_handle> Engine::find(const std::string& hash) const {
  auto it = _torrents.find(hash);
  if (it == _torrents.end()) return std::nullopt;
  return it->second.handle;
}

// The key is taken before `params` is moved into the session. A bad link or a refused add throws
// and leaves _torrents unchanged.
std::string Engine::addMagnet(const std::string& magnet) {
  lt::error_code ec;
  lt::add_torrent_params params = lt::parse_magnet_uri(magnet, ec);
  if (ec) throw std::runtime_error("Not a magnet link: " + ec.message());
  std::string key = keyOf(params.info_hashes);
  if (Torrent* known = get(key)) {
    // Already here with its pieces: a fresh add only adds what the link knows and starts it.
    for (auto& url : params.trackers) known->handle.add_tracker(lt::announce_entry(url));
    for (auto& peer : params.peers) known->handle.connect_peer(peer);
    start(key);
    return key;
  }
  params.save_path = _options.downloadDir;
  // Without auto_managed, libtorrent's own queue does not pause or resume the torrent; only start
  // and pause decide.
  params.flags &= ~lt::torrent_flags::auto_managed;
  params.flags &= ~lt::torrent_flags::paused;
  lt::torrent_handle handle = _session->add_torrent(std::move(params), ec);
  if (ec) throw std::runtime_error("The torrent could not be added: " + ec.message());
  Torrent& t = _torrents[key];
  t.handle = handle;
  t.lastUsedUs = g_get_monotonic_time();
  t.downloadingSinceUs = g_get_monotonic_time();
  say("added " + key);
  enforceDiskCap();
  return key;
}

void Engine::start(const std::string& hash) {
  Torrent* t = get(hash);
  if (!t) return;
  t->handle.unset_flags(lt::torrent_flags::auto_managed);
  t->handle.resume();
  t->lastUsedUs = g_get_monotonic_time();
  if (!t->downloadingSinceUs) t->downloadingSinceUs = g_get_monotonic_time();
  // Started is what it comes back as, even after a kill.
  requestSave(*t);
}

void Engine::pause(const std::string& hash) {
  Torrent* t = get(hash);
  if (!t) return;
  t->handle.unset_flags(lt::torrent_flags::auto_managed);
  t->handle.pause(lt::torrent_handle::graceful_pause);
  // Closes the running stretch: started at 2,000,000 µs and paused at 5,500,000 µs, it adds 3500
  // ms. Zero in downloadingSinceUs means not running, so pausing twice adds nothing.
  if (t->downloadingSinceUs) t->downloadingMs += (g_get_monotonic_time() - t->downloadingSinceUs) / 1000;
  t->downloadingSinceUs = 0;
  // Comes before the cap check, which may erase this very torrent and leave `t` dangling.
  requestSave(*t);
  // A paused torrent may be dropped for the cap; better now than when the disk is full.
  enforceDiskCap();
}

void Engine::onlyFiles(const std::string& hash, const std::vector<int>& indices) {
  Torrent* t = get(hash);
  if (!t) return;
  t->onlyFiles = indices;
  // Tells a request for no files at all from no request having been made, since the list is empty
  // in both cases.
  t->wantOnly = true;
  applyOnlyFiles(*t);
}

// Does nothing until the file list is known; handleAlerts calls it again when the metadata
// arrives. With 4 files and a wish for {1, 7}, file 1 gets the default priority, files 0, 2 and 3
// are not downloaded, and 7 is ignored as out of range.
void Engine::applyOnlyFiles(Torrent& t) {
  auto info = t.handle.torrent_file();
  if (!info || !t.wantOnly) return;
  int n = info->files().num_files();
  std::vector<lt::download_priority_t> priorities(size_t(n), lt::dont_download);
  for (int i : t.onlyFiles)
    if (i >= 0 && i < n) priorities[size_t(i)] = lt::default_priority;
  t.handle.prioritize_files(priorities);
}

bool Engine::hasMetadata(const std::string& hash) const {
  auto h = find(hash);
  return h && h->torrent_file() != nullptr;
}

void Engine::whenMetadata(const std::string& hash, std::function<void()> fn) {
  Torrent* t = get(hash);
  if (!t) return;
  // The callback may run before this returns, so the caller must have its own state ready first.
  // For an unknown hash it is never called.
  if (t->handle.torrent_file()) return fn();
  t->metadataWaiters.push_back(std::move(fn));
}

unsigned long Engine::openStream(const std::string& hash, StreamHooks hooks) {
  if (Torrent* t = get(hash); t && t->streams++ == 0) {
    // Read from the start on: pieces in order let the reader keep pace with the download instead
    // of waiting for the gaps of a random order to close.
    try {
      t->handle.set_flags(lt::torrent_flags::sequential_download);
    } catch (const std::exception& e) {
      say("sequential download of " + hash + ": " + e.what());
    }
  }
  _streams[_nextStream] = Stream{hash, std::move(hooks)};
  return _nextStream++;
}

void Engine::closeStream(unsigned long id) {
  auto it = _streams.find(id);
  if (it == _streams.end()) return;
  std::string hash = it->second.hash;
  _streams.erase(it);
  Torrent* t = get(hash);
  if (!t || --t->streams > 0) return;
  try {
    t->handle.unset_flags(lt::torrent_flags::sequential_download);
  } catch (const std::exception& e) {
    say("sequential download of " + hash + ": " + e.what());
  }
  // The last reader of a paused torrent went: the cap may take it now. Not from inside the
  // stream's own teardown, though.
  g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer p) -> gboolean {
    auto* hub = static_cast<AlertHub*>(p);
    if (hub->engine) hub->engine->enforceDiskCap();
    return G_SOURCE_REMOVE;
  }, _hub, nullptr);
}

const std::vector<bool>* Engine::pieces(const std::string& hash) const {
  auto it = _torrents.find(hash);
  if (it == _torrents.end() || it->second.have.empty()) return nullptr;
  return &it->second.have;
}

void Engine::refreshPieces(Torrent& t) {
  lt::torrent_status s = t.handle.status(lt::torrent_handle::query_pieces);
  if (s.pieces.empty()) {
    if (auto info = t.handle.torrent_file(); info && t.have.empty()) t.have.assign(size_t(info->num_pieces()), false);
    return;
  }
  t.have.assign(size_t(s.pieces.size()), false);
  for (lt::piece_index_t p(0); p < s.pieces.end_index(); ++p) t.have[size_t(static_cast<int>(p))] = s.pieces[p];
}

// Adds the stretch still running to the finished ones, so the figure grows between pauses. An
// unknown hash gives zeros, and the piece count can be zero too, so check it before dividing.
std::pair<int64_t, int64_t> Engine::pieceTiming(const std::string& hash) const {
  auto it = _torrents.find(hash);
  if (it == _torrents.end()) return {0, 0};
  const Torrent& t = it->second;
  int64_t ms = t.downloadingMs;
  if (t.downloadingSinceUs) ms += (g_get_monotonic_time() - t.downloadingSinceUs) / 1000;
  return {ms, t.piecesThisRun};
}

void Engine::touch(const std::string& hash) {
  if (Torrent* t = get(hash)) t->lastUsedUs = g_get_monotonic_time();
}

void Engine::requestSave(Torrent& t) {
  if (!t.handle.is_valid()) return;
  t.handle.save_resume_data(lt::torrent_handle::save_info_dict | lt::torrent_handle::only_if_modified);
  ++_savesOut;
}

void Engine::saveSoon(const std::string& key, Torrent& t) {
  // Finished pieces are kept within a second, in one write for all that finished meanwhile.
  if (t.saveSoon) return;
  struct Soon {
    AlertHub* hub;
    std::string key;
  };
  t.saveSoon = g_timeout_add_full(G_PRIORITY_DEFAULT, 1000, [](gpointer p) -> gboolean {
    auto* soon = static_cast<Soon*>(p);
    Engine* self = soon->hub->engine;
    if (!self) return G_SOURCE_REMOVE;
    if (Torrent* t = self->get(soon->key)) {
      t->saveSoon = 0;
      try {
        self->requestSave(*t);
      } catch (const std::exception& e) {
        say("resume data of " + soon->key + ": " + e.what());
      }
    }
    return G_SOURCE_REMOVE;
  }, new Soon{_hub, key}, [](gpointer p) { delete static_cast<Soon*>(p); });
}

void Engine::saveAll(std::function<void()> done) {
  _saveDone.push_back(std::move(done));
  for (auto& [key, t] : _torrents) requestSave(t);
  // With no save outstanding no alert would come to trigger the callbacks, so they run here,
  // before saveAll returns.
  if (_savesOut == 0) {
    auto callbacks = std::move(_saveDone);
    for (auto& fn : callbacks) fn();
  }
}

void Engine::handleAlerts() {
  std::vector<lt::alert*> alerts;
  _session->pop_alerts(&alerts);
  for (lt::alert* a : alerts) {
    // A torrent gone meanwhile makes its handle throw; that must not end the engine.
    try {
      handleAlert(a);
    } catch (const std::exception& e) {
      say(std::string("while handling an alert: ") + e.what());
    }
  }
  if (_savesOut <= 0 && !_saveDone.empty()) {
    _savesOut = 0;
    auto callbacks = std::move(_saveDone);
    for (auto& fn : callbacks) fn();
  }
}

void Engine::handleAlert(lt::alert* a) {
  if (_options.verbose) say(a->message());
  auto tell = [this](const std::string& key, int piece) {
    std::vector<std::function<void(int)>> hooks;
    for (auto& [id, s] : _streams)
      if (s.hash == key) hooks.push_back(s.hooks.piece);
    for (auto& fn : hooks) fn(piece);
  };
  if (auto* m = lt::alert_cast<lt::metadata_received_alert>(a)) {
    std::string key = keyOf(m->handle);
    if (Torrent* t = get(key)) {
      refreshPieces(*t);
      applyOnlyFiles(*t);
      requestSave(*t);
      auto waiters = std::move(t->metadataWaiters);
      for (auto& fn : waiters) fn();
    }
  } else if (auto* c = lt::alert_cast<lt::torrent_checked_alert>(a)) {
    std::string key = keyOf(c->handle);
    if (Torrent* t = get(key)) {
      refreshPieces(*t);
      tell(key, -1);
    }
  } else if (auto* p = lt::alert_cast<lt::piece_finished_alert>(a)) {
    std::string key = keyOf(p->handle);
    int piece = static_cast<int>(p->piece_index);
    if (Torrent* t = get(key)) {
      ++t->piecesThisRun;
      if (t->have.empty()) refreshPieces(*t);
      if (piece >= 0 && size_t(piece) < t->have.size()) t->have[size_t(piece)] = true;
      saveSoon(key, *t);
    }
    tell(key, piece);
  } else if (auto* s = lt::alert_cast<lt::save_resume_data_alert>(a)) {
    std::string key = keyOf(s->handle);
    --_savesOut;
    // Dropped for the disk cap since it was asked for: nothing to keep.
    if (!get(key)) return;
    std::vector<char> buf = lt::write_resume_data_buf(s->params);
    std::string path = _options.dataDir + "/resume/" + key + ".resume";
    GError* error = nullptr;
    if (!g_file_set_contents_full(path.c_str(), buf.data(), gssize(buf.size()), G_FILE_SET_CONTENTS_CONSISTENT, 0600,
                                  &error)) {
      say(std::string("could not keep resume data: ") + error->message);
      g_clear_error(&error);
    }
  } else if (lt::alert_cast<lt::save_resume_data_failed_alert>(a)) {
    --_savesOut;  // nothing new to keep
  } else if (auto* f = lt::alert_cast<lt::torrent_finished_alert>(a)) {
    if (Torrent* t = get(keyOf(f->handle))) requestSave(*t);
  } else if (auto* e = lt::alert_cast<lt::torrent_error_alert>(a)) {
    say("torrent error: " + e->message());
  }
}

void Engine::loadResumeData() {
  std::string dir = _options.dataDir + "/resume";
  GDir* d = g_dir_open(dir.c_str(), 0, nullptr);
  if (!d) return;
  while (const char* name = g_dir_read_name(d)) {
    if (!g_str_has_suffix(name, ".resume")) continue;
    std::string path = dir + "/" + name;
    gchar* bytes = nullptr;
    gsize size = 0;
    if (!g_file_get_contents(path.c_str(), &bytes, &size, nullptr)) continue;
    lt::error_code ec;
    lt::add_torrent_params params = lt::read_resume_data({bytes, long(size)}, ec);
    g_free(bytes);
    if (ec) {
      say("dropping unreadable resume data " + path + ": " + ec.message());
      continue;
    }
    // Downloads stay where this engine keeps them, whatever the file says; a torrent comes back
    // paused or started, as it was when the data was written.
    params.save_path = _options.downloadDir;
    params.flags &= ~lt::torrent_flags::auto_managed;
    lt::torrent_handle handle = _session->add_torrent(std::move(params), ec);
    if (ec) continue;
    Torrent& t = _torrents[keyOf(handle)];
    t.handle = handle;
    t.lastUsedUs = g_get_monotonic_time();
    if (!(params.flags & lt::torrent_flags::paused)) t.downloadingSinceUs = g_get_monotonic_time();
    std::vector<lt::download_priority_t> priorities = handle.get_file_priorities();
    for (size_t i = 0; i < priorities.size(); ++i)
      if (priorities[i] != lt::dont_download) t.onlyFiles.push_back(int(i));
  }
  g_dir_close(d);
}

void Engine::enforceDiskCap() {
  try {
    int64_t used = 0;
    for (auto& [key, t] : _torrents)
      used += t.handle.status(lt::torrent_handle::query_accurate_download_counters).total_done;
    if (used <= _options.diskCapBytes) return;
    // Oldest paused torrents go first; one being read from stays, paused or not.
    std::vector<std::pair<gint64, std::string>> paused;
    for (auto& [key, t] : _torrents)
      if (t.streams == 0 && (t.handle.flags() & lt::torrent_flags::paused)) paused.emplace_back(t.lastUsedUs, key);
    std::sort(paused.begin(), paused.end());
    for (auto& [when, key] : paused) {
      if (used <= _options.diskCapBytes) break;
      used -= _torrents[key].handle.status().total_done;
      drop(key);
      say("disk cap: dropped " + key);
    }
  } catch (const std::exception& e) {
    say(std::string("disk cap: ") + e.what());
  }
}

void Engine::drop(const std::string& key) {
  Torrent* t = get(key);
  if (!t) return;
  lt::torrent_handle handle = t->handle;
  if (t->saveSoon) g_source_remove(t->saveSoon);
  _torrents.erase(key);
  g_remove((_options.dataDir + "/resume/" + key + ".resume").c_str());
  // Its readers end before anything of it is gone from under them.
  std::vector<std::function<void()>> ends;
  for (auto& [id, s] : _streams)
    if (s.hash == key) ends.push_back(s.hooks.removed);
  for (auto& fn : ends) fn();
  _session->remove_torrent(handle, lt::session::delete_files);
}

}  // namespace korvel::torrentd
