#include "runner/open_file_arguments.h"

#include <gio/gio.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "platform/core/log.h"
#include "platform/core/task.h"

namespace korvel::runner {

std::vector<std::string> existingFileArguments(const std::vector<std::string>& arguments, const std::string& cwd) {
  std::vector<std::string> files;
  for (const auto& argument : arguments) {
    if (argument.empty()) continue;
    g_autoptr(GFile) file = g_file_new_for_commandline_arg_and_cwd(argument.c_str(), cwd.c_str());
    g_autofree gchar* path = g_file_get_path(file);  // null for URIs that are not local files
    if (path && g_file_test(path, G_FILE_TEST_IS_REGULAR)) files.emplace_back(path);
  }
  return files;
}

namespace {
Task<void> sendAll(embed::EngineView* view, std::vector<std::string> files, Alive::Watch host) {
  for (const auto& path : files) {
    if (!host) co_return;
    try {
      co_await view->channel(kFileOpenChannel).invoke("openFile", nlohmann::json{{"path", path}});
    } catch (const std::exception& e) {
      // One file the app refuses must not keep the others from opening.
      log(std::string("Could not open ") + path + ": " + e.what());
    }
  }
}

struct Pending {
  embed::EngineView* view;
  std::vector<std::string> files;
  Alive::Watch host;
  gulong handler = 0;
};

gboolean sendWhenIdle(gpointer data) {
  auto* s = static_cast<Pending*>(data);
  if (s->host) spawn(sendAll(s->view, std::move(s->files), s->host));
  return G_SOURCE_REMOVE;
}

void firstChildAdded(GtkContainer* container, GtkWidget*, gpointer data) {
  auto* p = static_cast<Pending*>(data);
  // Waits for the loop so the app's setRoot has finished showing its screen.
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, sendWhenIdle, new Pending{p->view, std::move(p->files), p->host},
                  [](gpointer data) { delete static_cast<Pending*>(data); });
  g_signal_handler_disconnect(container, p->handler);  // deletes `p`
}
}  // namespace

void openFilesWhenShown(embed::EngineView* view, std::vector<std::string> files) {
  if (files.empty()) return;
  auto* pending = new Pending{view, std::move(files), view->lifetime()};
  // The first screen is the first child the app sets as the view's root.
  pending->handler = g_signal_connect_data(view->gobj(), "add", G_CALLBACK(firstChildAdded), pending,
                                           [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); },
                                           GConnectFlags(0));
}

}  // namespace korvel::runner
