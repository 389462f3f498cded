#pragma once
// What a viewer opens: a local file, a playable URL or a torrent. Plain values owned by the
// screen that shows them.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "app/features/connection/addon_subtitles.h"
#include "app/features/doc_viewer/doc_type.h"
#include "platform/core/cancel_scope.h"
#include "platform/core/task.h"

namespace korvel {

class DocSource {
 public:
  virtual ~DocSource() = default;

  std::string title;  // shown in every viewer's app bar
  std::string id;     // the watch-history key: item id, download task id, or "external"
  std::optional<std::string> season;  // set only on a torrent opened from an episode's streams

  // Preparation before the source can be shown. Nothing to do for most sources. A preparation of
  // several steps stops between them once `stop` reads as cancelled.
  virtual Task<void> init(CancelScope::Token stop = {});

  // The kind of document behind the source; a source without a file name plays as video.
  virtual DocType kind() const { return DocType::video; }

 protected:
  DocSource(std::string title, std::string id, std::optional<std::string> season = std::nullopt)
      : title(std::move(title)), id(std::move(id)), season(std::move(season)) {}
  DocSource(const DocSource&) = default;
  DocSource& operator=(const DocSource&) = default;
};

class FileSource : public DocSource {
 public:
  FileSource(std::string title, std::string id, std::string path)
      : DocSource(std::move(title), std::move(id)), path(std::move(path)) {}

  std::string path;  // absolute path on the local disk

  DocType kind() const override;
};

class URLSource : public DocSource {
 public:
  std::string url;
  std::map<std::string, std::string> headers;  // extra HTTP headers: a stream's proxyHeaders request part
  std::vector<AddonSubtitle> subtitles;        // the stream's own subtitles
  // The add-on that offered the stream and its behaviorHints.bingeGroup: the next episode plays
  // on its own only with a stream of the same add-on and group.
  std::optional<std::string> addonId;
  std::optional<std::string> bingeGroup;

 protected:
  URLSource(std::string id, std::string title, std::string url,
            std::optional<std::string> season = std::nullopt)
      : DocSource(std::move(title), std::move(id), std::move(season)), url(std::move(url)) {}
};

class MediaURLSource : public URLSource {
 public:
  MediaURLSource(std::string id, std::string title, std::string url,
                 std::optional<std::string> season = std::nullopt)
      : URLSource(std::move(id), std::move(title), std::move(url), std::move(season)) {}
};

class TorrentSource : public URLSource {
 public:
  // `url` stays empty until init() has found the file in the torrent engine.
  TorrentSource(std::string id, std::string title, std::string infoHash, std::string fileName,
                std::optional<std::string> season = std::nullopt)
      : URLSource(std::move(id), std::move(title), "", std::move(season)),
        infoHash(std::move(infoHash)),
        fileName(std::move(fileName)) {}

  std::string infoHash;
  std::string fileName;  // the file inside the torrent to play
  // What the add-on said about the file, tried when no file has the base name `fileName`.
  std::optional<int64_t> fileIdx;
  std::optional<std::string> hintedFileName;  // behaviorHints.filename
  // The stream's own trackers (its "tracker:" sources), asked before the built-in ones.
  std::vector<std::string> trackers;

  // Registers the torrent with the local engine and points `url` at the file's stream.
  Task<void> init(CancelScope::Token stop = {}) override;
  // Asks the engine to pause the torrent; nothing waits for the answer.
  void dispose();

  DocType kind() const override;
};

// The kind named by the last "."-separated piece of `name`, lower-cased.
DocType kindFromFileName(const std::string& name);

// An info hash fit to go into the engine's URLs: 40 hexadecimal or 32 base32 characters.
bool isValidInfoHash(const std::string& infoHash);

}  // namespace korvel
