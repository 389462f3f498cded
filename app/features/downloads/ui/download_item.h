#pragma once
// One download on the downloads page: film tile, title, status line in its colour, the size line
// (bytes, speed, time left), where the file is with "Show in folder", the control of its status,
// and the progress bar unless it is finished. Activating the row opens the file. The row follows
// its task in place (update), so a running download keeps its focus and pointer.
#include <gtkmm.h>

#include <functional>

#include "app/features/downloads/download_format.h"

namespace korvel {

class DownloadItem : public Gtk::ListBoxRow {
 public:
  // `onControl` runs the row's pause, resume or delete; `onShowInFolder` (may be empty: no
  // button) opens the file's folder; `folder` is the folder as the user reads it.
  DownloadItem(const TaskRecord& record, std::string folder, std::function<void(StatusControl)> onControl,
               std::function<void()> onShowInFolder);

  const TaskRecord& record() const { return _record; }
  void update(const TaskRecord& record);
  static std::string titleOf(const TaskRecord& record);

 private:
  TaskRecord _record;
  StatusControl _shownControl = StatusControl::del;
  bool _controlSet = false;
  std::function<void(StatusControl)> _onControl;
  Gtk::Box _card{Gtk::ORIENTATION_VERTICAL, 10};
  Gtk::Box _row{Gtk::ORIENTATION_HORIZONTAL, 14};
  Gtk::Box _tile;
  Gtk::Image _icon;
  Gtk::Box _texts{Gtk::ORIENTATION_VERTICAL, 4};
  Gtk::Label _title, _status, _size;
  Gtk::Box _where{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Label _folder;
  Gtk::Button _showInFolder{"Show in folder"};
  Gtk::Button _control;
  Gtk::ProgressBar _bar;
};

}  // namespace korvel
