/*
 * Declares the page that ties the URL form to its state object. The state is the first member, so
 * it is built before the widgets and, as members are destroyed in reverse order, outlives them.
 * The connections are kept so that the destructor can cut the handlers that capture the page.
 */
#pragma once
// "Add New Download": the URL checked with a HEAD request, the server's size, type and file
// name, a display name, and "Download".
#include <gtkmm.h>

#include <memory>

#include "app/features/downloads/download_dialog_state.h"
#include "platform/widgets/dialog.h"
#include "platform/widgets/form.h"

namespace korvel {

class DownloadDialog : public DialogPage {
 public:
  DownloadDialog(std::shared_ptr<DownloadService> service, HttpClient& http);
  ~DownloadDialog() override;

  // The reference points into the dialog and is valid only while the dialog lives.
  DownloadDialogState& state() { return _state; }

 private:
  void render();
  Gtk::Box& infoRow(Gtk::Box& row, Gtk::Label& value, const char* icon, const char* label, const char* name);

  DownloadDialogState _state;
  Gtk::Label _urlLabel{"URL"};
  Gtk::Box _urlRow{Gtk::ORIENTATION_HORIZONTAL, 6};
  FormField _url{"Paste your download URL here", FieldOptions{"insert-link-symbolic"}};
  Gtk::Button _check;
  Gtk::Image _checkIcon;
  Gtk::Spinner _spinner;
  Gtk::Box _errorRow{Gtk::ORIENTATION_HORIZONTAL, 6};
  Gtk::Image _errorIcon;
  Gtk::Label _error;
  Gtk::Box _info{Gtk::ORIENTATION_VERTICAL, 6};
  Gtk::Box _sizeRow{Gtk::ORIENTATION_HORIZONTAL, 8}, _typeRow{Gtk::ORIENTATION_HORIZONTAL, 8},
      _fileRow{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Label _size, _type, _file;
  Gtk::Label _nameLabel{"Display Name"};
  FormField _name{"Enter a name for this download", FieldOptions{"document-edit-symbolic"}};
  Form _form;
  // Set from addAction() in the constructor and not deleted here. render() dereferences it, so the
  // action must be added before the first render.
  Gtk::Button* _download = nullptr;
  sigc::connection _changed, _started, _sizeWatch;
};

}  // namespace korvel
