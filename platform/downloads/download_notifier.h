#pragma once
// Desktop notifications of downloads: one per task (its id), replaced as the task moves on.
#include <gio/gio.h>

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
};

class DownloadNotifier {
 public:
  virtual ~DownloadNotifier() = default;
  virtual void show(const std::string& id, const std::string& title, const std::string& body) = 0;
  virtual void withdraw(const std::string& id) = 0;
};

// GNotification through an application (the default one when none is given); without an
// application nothing is shown.
class GioDownloadNotifier : public DownloadNotifier {
 public:
  explicit GioDownloadNotifier(GApplication* app = nullptr);
  ~GioDownloadNotifier() override;
  void show(const std::string& id, const std::string& title, const std::string& body) override;
  void withdraw(const std::string& id) override;

 private:
  GApplication* application() const;
  GApplication* _app;
};

}  // namespace korvel
