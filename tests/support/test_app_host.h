#pragma once
// A host for the app in tests: a real window, channels served in-process. The media and window
// managers answer "ensureInitialized" as their native halves do.
#include <gtkmm.h>

#include <map>
#include <memory>

#include "platform/embed/app_host.h"

namespace korvel::testing {

class TestAppHost : public embed::AppHost {
 public:
  TestAppHost();
  ~TestAppHost() override;
  void setRoot(Gtk::Widget& widget) override;
  Gtk::Window* window() override { return _window.get(); }
  embed::MethodChannel& channel(const std::string& name) override;
  const std::vector<std::string>& entryArguments() const override { return _args; }
  std::string assetsPath() const override;

 private:
  std::unique_ptr<Gtk::Window> _window;
  std::map<std::string, std::unique_ptr<embed::MethodChannel>> _channels;
  std::vector<std::string> _args;
};

// A fresh temporary directory, removed with its contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return _path; }
  std::string file(const std::string& name) const { return _path + "/" + name; }

 private:
  std::string _path;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);

}  // namespace korvel::testing
