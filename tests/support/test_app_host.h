#pragma once
// A host for the app in tests: a real window, channels served in-process. The media and window
// managers answer "ensureInitialized" as their native halves do.
#include <gtkmm.h>

#include <map>
#include <memory>

#include "platform/embed/app_host.h"
#include "tests/support/temp_dir.h"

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

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);

}  // namespace korvel::testing
