#pragma once
// "Import Libraries": the connection's catalogs with a check each, and "Import", which creates one
// library per chosen catalog. Binds to AutoImportState.
#include <gtkmm.h>

#include <functional>
#include <memory>

#include "app/features/library/auto_import_state.h"
#include "platform/widgets/busy_button.h"

namespace korvel {

class AutoImportPanel : public Gtk::Box {
 public:
  AutoImportPanel(std::unique_ptr<AutoImportState> state, std::function<void()> onImported = {});
  ~AutoImportPanel() override;

  AutoImportState& state() { return *_state; }
  BusyButton& importButton() { return _import; }
  // The check of the folder titled `title`, or null.
  Gtk::CheckButton* folderCheck(const std::string& title);

 private:
  void render();
  void rebuild();

  std::unique_ptr<AutoImportState> _state;
  std::function<void()> _onImported;
  Gtk::Label _title;
  Gtk::Spinner _spinner;
  Gtk::Label _error;
  Gtk::Box _rows{Gtk::ORIENTATION_VERTICAL, 2};
  BusyButton _import{"Import"};
  Gtk::Image _saveIcon;
  std::vector<Gtk::CheckButton*> _checks;
  int _builtFor = -1;
  bool _syncing = false;
  sigc::connection _rebuild;
};

}  // namespace korvel
