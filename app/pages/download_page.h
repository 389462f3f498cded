#pragma once
// The Downloads tab: every download with its state and progress, its controls, the file opened
// in the document viewer on activation, and "New Download".
#include <gtkmm.h>

#include <memory>

#include "app/features/downloads/download_page_state.h"
#include "app/pages/tab_root_page.h"
#include "platform/core/alive.h"

namespace korvel {

class HttpClient;

class DownloadPage : public TabRootPage {
 public:
  // `folders` (may be null: no "Show in folder") opens a file's folder on the desktop.
  DownloadPage(std::shared_ptr<DownloadService> service, HttpClient& http, std::shared_ptr<FolderOpener> folders = nullptr);
  ~DownloadPage() override;

  DownloadPageState& state() { return _state; }
  void openDialog();

 private:
  void render();
  void renderRow(size_t index);
  void open(const TaskRecord& record);

  std::shared_ptr<DownloadService> _service;
  HttpClient& _http;
  DownloadPageState _state;
  Alive _alive;
  Gtk::Overlay _overlay;
  Gtk::Stack _stack;
  Gtk::Spinner _spinner;
  Gtk::Box _empty{Gtk::ORIENTATION_VERTICAL, 12};
  Gtk::Image _emptyIcon;
  Gtk::Label _emptyText{"No downloads yet"};
  Gtk::ScrolledWindow _scroll;
  Gtk::ListBox _list;
  Gtk::Button _fab;
  Gtk::Box _fabBox{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Image _fabIcon;
  Gtk::Label _fabLabel{"New Download"};
  sigc::connection _changed, _rowChanged, _message;
};

}  // namespace korvel
