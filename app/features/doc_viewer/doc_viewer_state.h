#pragma once
// The document viewer's state: prepares its source once, then names the kind of viewer to show.
// A torrent is asked to pause exactly once per viewer: when its preparation fails, or after the
// viewer closes, never before what the preparation sent has settled.
#include <sigc++/sigc++.h>

#include <memory>
#include <optional>
#include <string>

#include "app/engine/base_connection_service.h"
#include "app/features/connection/types/meta.h"
#include "app/features/doc_viewer/doc_source.h"
#include "app/features/doc_viewer/torrent/torrent_stats_state.h"
#include "platform/core/alive.h"
#include "platform/core/cancel_scope.h"

namespace korvel {

// What the video viewer is handed besides the source; the stream list passes all of it.
struct DocViewerExtras {
  std::optional<Meta> meta;
  std::shared_ptr<BaseConnectionService> service;
  std::optional<std::string> library;
  std::optional<std::string> season;
};

class DocViewerState {
 public:
  DocViewerState(std::shared_ptr<DocSource> source, DocViewerExtras extras = {});
  ~DocViewerState();  // closes
  DocViewerState(const DocViewerState&) = delete;
  DocViewerState& operator=(const DocViewerState&) = delete;

  // Starts the preparation (once).
  void start();
  // After a failure: prepares the source again, as a fresh start.
  void retry();
  // The viewer left the screen: stops the preparation between its steps and pauses a torrent
  // once it has settled.
  void close();

  const std::shared_ptr<DocSource>& source() const { return _source; }
  const DocViewerExtras& extras() const { return _extras; }
  bool loaded() const { return _loaded; }
  const std::optional<std::string>& error() const { return _error; }
  // The torrent engine's error kind of the failure ("metadata_timeout", ...); "" for others.
  const std::string& errorKind() const { return _errorKind; }
  // While a torrent prepares: the engine's statistics of it, polled once a second. Null for other
  // sources and once the preparation has ended.
  TorrentStatsState* preparationStats() { return _stats.get(); }
  // Worked out afresh each time: preparation may fill in what the kind depends on.
  DocType kind() const { return _source->kind(); }

  sigc::signal<void()>& signalChanged() { return _changed; }

  // Shared with the preparation, which may outlive the viewer.
  struct Control {
    bool closed = false;
    bool settled = false;
    bool paused = false;
  };

 private:
  std::shared_ptr<DocSource> _source;
  DocViewerExtras _extras;
  bool _started = false;
  bool _loaded = false;
  std::optional<std::string> _error;
  std::string _errorKind;
  std::unique_ptr<TorrentStatsState> _stats;
  std::shared_ptr<Control> _control = std::make_shared<Control>();
  sigc::signal<void()> _changed;
  Alive _alive;
  std::unique_ptr<CancelScope> _scope = std::make_unique<CancelScope>();
};

}  // namespace korvel
