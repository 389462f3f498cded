#pragma once
// Desktop notifications of downloads: one per task (its id), replaced as the task moves on.
#include <gio/gio.h>

#include <map>
#include <memory>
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

// The desktop's notification server (org.freedesktop.Notifications) on the application's session
// bus (the default application when none is given); without an application, or without a bus,
// nothing is shown. Spoken to directly rather than through GNotification, which has no word for
// a notification's sound: a sounding one names "complete-download", a silent one asks for none.
// At most one update per notification every `holdMs`, and none before the server has answered
// the one before (its reply gives the id that later updates replace); the newest waiting update
// wins.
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
    bool awaiting = false;  // a Notify is out; its reply carries the server's id
    guint32 serverId = 0;
    std::string title, body;
    bool sound = false;
    guint timer = 0;
  };
  GApplication* application() const;
  GDBusConnection* bus();
  void trySend(const std::string& id, Slot& slot);
  void send(const std::string& id, Slot& slot);
  static gboolean onHoldEnded(gpointer data);
  static void onNotified(GObject* source, GAsyncResult* result, gpointer data);

  GApplication* _app;
  unsigned _holdMs;
  std::map<std::string, Slot> _slots;
  bool _busChecked = false;
  GDBusConnection* _bus = nullptr;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace korvel
