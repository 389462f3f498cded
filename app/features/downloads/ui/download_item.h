#pragma once
// One download on the downloads page: film tile, title, status line in its colour, the control
// of its status, and the progress bar unless it is finished. Activating the row opens the file.
#include <gtkmm.h>

#include <functional>

#include "app/features/downloads/download_format.h"

namespace korvel {

class DownloadItem : public Gtk::ListBoxRow {
 public:
  // `onControl` runs the row's pause, resume or delete.
  DownloadItem(const TaskRecord& record, std::function<void(StatusControl)> onControl);

  const TaskRecord& record() const { return _record; }
  static std::string titleOf(const TaskRecord& record);

 private:
  TaskRecord _record;
  Gtk::Box _card{Gtk::ORIENTATION_VERTICAL, 10};
  Gtk::Box _row{Gtk::ORIENTATION_HORIZONTAL, 14};
  Gtk::Box _tile;
  Gtk::Image _icon;
  Gtk::Box _texts{Gtk::ORIENTATION_VERTICAL, 4};
  Gtk::Label _title, _status;
  Gtk::Button _control;
  Gtk::ProgressBar _bar;
};

}  // namespace korvel
