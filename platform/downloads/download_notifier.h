#pragma once
// Desktop notifications of downloads: one per task (its id), replaced as the task moves on.
#include <gio/gio.h>

#include <map>
#include <string>

namespace korvel {

// What the notifications say; "{filename}" stands for the task's file name.
struct DownloadNotificationConfig {
  std::string runningTitle = "Downloading";
  std::string runningBody = "File: {filename}";
  std::string completeTitle = "Download finished";
  std::string completeBody = "File: {filename}";
  bool progressBar = true;   // the percentage goes into the body
  bool tapOpensFile = false;
  bool enabled = true;       // false: nothing shows (and what showed is withdrawn)
  bool sound = true;         // false: the notifications come silently
};

class DownloadNotifier {
 public:
  virtual ~DownloadNotifier() = default;
  // `sound`: whether the desktop may play its sound for it.
  virtual void show(const std::string& id, const std::string& title, const std::string& body, bool sound) = 0;
  virtual void withdraw(const std::string& id) = 0;
};

// GNotification through an application (the default one when none is given); without an
// application nothing is shown.
// At most one update per notification every `holdMs`; the newest waiting update wins. GLib's
// freedesktop backend learns a notification's server id only from the reply to its first Notify,
// so an update sent before that reply would open a second notification instead of replacing it.
class GioDownloadNotifier : public DownloadNotifier {
 public:
  explicit GioDownloadNotifier(GApplication* app = nullptr, unsigned holdMs = 1000);
  ~GioDownloadNotifier() override;
  void show(const std::string& id, const std::string& title, const std::string& body, bool sound) override;
  void withdraw(const std::string& id) override;

 private:
  struct Slot {
    gint64 lastSentUs = 0;
    bool pending = false;
    std::string title, body;
    guint timer = 0;
  };
  GApplication* application() const;
  bool usable(GApplication* app);
  void send(const std::string& id, Slot& slot);
  static gboolean onHoldEnded(gpointer data);

  GApplication* _app;
  unsigned _holdMs;
  std::map<std::string, Slot> _slots;
  bool _busChecked = false, _bus = false;
};

}  // namespace korvel
