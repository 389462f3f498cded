/*
 * Answers file dialog calls from a plugin channel with GTK's native chooser. Each call runs as a
 * coroutine that checks the arguments, sets up the dialog and its filters, suspends until the user
 * responds, and then turns the response into JSON. Bad arguments throw before the dialog is shown,
 * while a cancelled dialog is an ordinary result.
 */
#include "platform/plugins/file_selector_plugin.h"

#include <gtkmm/filechoosernative.h>

#include <coroutine>

#include "platform/core/async.h"
#include "platform/plugins/plugin_args.h"

namespace korvel::plugins {

namespace {

// Shows the dialog and resumes with its response code, on a fresh turn of the loop so the
// dialog is not torn down inside its own signal emission.
struct DialogResponse {
  Glib::RefPtr<Gtk::FileChooserNative> dialog;
  int response = GTK_RESPONSE_NONE;
  sigc::connection connection;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    // The handler writes through `this`, so the awaiter has to stay at the same address until the
    // coroutine resumes.
    connection = dialog->signal_response().connect([this, h](int r) {
      response = r;
      // One response only: resuming the same coroutine a second time would be undefined behaviour.
      connection.disconnect();
      postToMainLoop([h] { h.resume(); });
    });
    dialog->show();
  }
  int await_resume() const noexcept { return response; }
};

// "png" → "*.[pP][nN][gG]": GTK 3 patterns are case-sensitive.
std::string caseFreePattern(const std::string& extension) {
  std::string pattern = "*.";
  for (unsigned char c : extension) {
    // Only ASCII letters become pairs; digits and the bytes of UTF-8 characters are copied as they
    // are, so "mp4" gives "*.[mM][pP]4".
    if (g_ascii_isalpha(c)) {
      pattern += '[';
      pattern += char(g_ascii_tolower(c));
      pattern += char(g_ascii_toupper(c));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // Brackets make a glob character match itself: "a*" gives "*.[aA][*]", which doesn't match
      // "x.abc".
      pattern += '[';
      pattern += char(c);
      pattern += ']';
    } else {
      pattern += char(c);
    }
  }
  return pattern;
}

void addFilters(Gtk::FileChooserNative& dialog, const nlohmann::json& args, const std::string& method) {
  // Missing or null groups leave the dialog without filters, so it shows every file.
  if (!args.is_object() || !args.contains("acceptedTypeGroups") || args["acceptedTypeGroups"].is_null()) return;
  const auto& groups = args["acceptedTypeGroups"];
  if (!groups.is_array()) throw ArgumentError(method + ": \"acceptedTypeGroups\": expected a list");
  for (const auto& group : groups) {
    if (!group.is_object()) throw ArgumentError(method + ": \"acceptedTypeGroups\": expected objects");
    auto filter = Gtk::FileFilter::create();
    filter->set_name(optionalString(group, method, "label").value_or(""));
    bool any = false;
    for (const char* key : {"extensions", "mimeTypes"}) {
      if (!group.contains(key) || group[key].is_null()) continue;
      if (!group[key].is_array()) throw ArgumentError(method + ": \"" + key + "\": expected a list of strings");
      for (const auto& item : group[key]) {
        if (!item.is_string()) throw ArgumentError(method + ": \"" + key + "\": expected a list of strings");
        std::string text = item.get<std::string>();
        // Empty strings don't set `any`, so a group holding nothing else ends up accepting
        // everything.
        if (text.empty()) continue;
        // The key is one of the two literals above, so its first letter is enough to tell
        // extensions from MIME types.
        if (key[0] == 'e') {
          // Drops one leading dot, so ".png" and "png" give the same pattern; inner dots stay, as
          // in "tar.gz".
          if (text[0] == '.') text.erase(0, 1);
          filter->add_pattern(caseFreePattern(text));
        } else {
          filter->add_mime_type(text);
        }
        any = true;
      }
    }
    // A group without extensions or types accepts everything, as an "All files" entry would.
    if (!any) filter->add_pattern("*");
    dialog.add_filter(filter);
  }
}

// `method` and `args` are taken by value because the coroutine frame needs them after the
// co_await, when the caller's references may be gone. `view` is used only before the suspension,
// to find the parent window.
Task<nlohmann::json> handle(Gtk::Widget* view, std::string method, nlohmann::json args) {
  Gtk::FileChooserAction action;
  const char* defaultTitle;
  const char* defaultAccept;
  if (method == "openFile" || method == "openFiles") {
    action = Gtk::FILE_CHOOSER_ACTION_OPEN;
    defaultTitle = method == "openFile" ? "Open File" : "Open Files";
    defaultAccept = "_Open";
  } else if (method == "getSavePath") {
    action = Gtk::FILE_CHOOSER_ACTION_SAVE;
    defaultTitle = "Save File";
    defaultAccept = "_Save";
  } else if (method == "getDirectoryPath") {
    action = Gtk::FILE_CHOOSER_ACTION_SELECT_FOLDER;
    defaultTitle = "Choose Folder";
    defaultAccept = "_Open";
  } else {
    throw embed::MethodNotImplemented(method);
  }
  // Null counts as no options; a list, string or number is refused.
  if (!args.is_null() && !args.is_object()) throw ArgumentError(method + ": expected a map of options");

  std::string title = optionalString(args, method, "title").value_or(defaultTitle);
  std::string accept = optionalString(args, method, "confirmButtonText").value_or(defaultAccept);
  Gtk::Window* parent = embed::toplevelOf(*view);
  auto dialog = parent ? Gtk::FileChooserNative::create(title, *parent, action, accept, "_Cancel")
                       : Gtk::FileChooserNative::create(title, action, accept, "_Cancel");
  dialog->set_modal(true);
  dialog->set_select_multiple(method == "openFiles");
  // GTK itself asks before an existing file is chosen, so a returned save path has already been
  // confirmed.
  if (action == Gtk::FILE_CHOOSER_ACTION_SAVE) dialog->set_do_overwrite_confirmation(true);
  if (auto dir = optionalString(args, method, "initialDirectory")) dialog->set_current_folder(*dir);
  if (action == Gtk::FILE_CHOOSER_ACTION_SAVE)
    if (auto name = optionalString(args, method, "suggestedName")) dialog->set_current_name(*name);
  // Has to come before the co_await, which shows the dialog.
  addFilters(*dialog.operator->(), args, method);

  // A named awaiter: GCC 12 destroys aggregate temporaries of a co_await operand twice.
  DialogResponse response_{dialog, GTK_RESPONSE_NONE, {}};
  int response = co_await response_;
  bool accepted = response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_OK;
  // This method returns a list in every case, so cancelling gives [] where the other methods give
  // null.
  if (method == "openFiles") {
    nlohmann::json paths = nlohmann::json::array();
    if (accepted)
      for (const auto& path : dialog->get_filenames()) paths.push_back(path);
    co_return paths;
  }
  std::string path = accepted ? dialog->get_filename() : std::string();
  // Also covers an accepted choice that has no local path, for which GTK returns no filename; the
  // caller sees null, as for a cancel.
  if (path.empty()) co_return nullptr;
  co_return path;
}

}  // namespace

void registerFileSelectorPlugin(embed::PluginRegistrar& registrar) {
  // The handler keeps this raw pointer for later calls, so the view has to outlive the handler.
  Gtk::Widget* view = &registrar.view();
  registrar.channel(kFileSelectorChannel)
      .setHandler([view](const std::string& method, const nlohmann::json& args) {
        return handle(view, method, args);
      });
}

}  // namespace korvel::plugins
