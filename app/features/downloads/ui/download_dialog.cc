/*
 * Builds the dialog that adds a download from a typed URL and keeps its widgets in step with
 * DownloadDialogState. Typing, Enter and clicks go to the state; its changed signal comes back
 * through render(), which rewrites visibility, texts and whether Download can be pressed. That
 * button is enabled only while the state holds file information, and the started signal closes the
 * dialog.
 */
#include "app/features/downloads/ui/download_dialog.h"

#include "platform/widgets/css_resource.h"
#include "platform/widgets/focus_order.h"

namespace korvel {

namespace {
// Returns the label it was given so that calls can be chained. Ellipsizing lets a long file name
// be cut instead of widening the dialog.
Gtk::Label& infoLabel(Gtk::Label& l) {
  l.set_xalign(0);
  l.set_ellipsize(Pango::ELLIPSIZE_END);
  return l;
}
}  // namespace

DownloadDialog::DownloadDialog(std::shared_ptr<DownloadService> service, HttpClient& http)
    : DialogPage("Add New Download"), _state(std::move(service), http) {
  installCssResource("/media/korvel/client/downloads/downloads.css");
  set_name("DownloadDialog");
  auto& box = content();

  _urlLabel.set_xalign(0);
  box.pack_start(_urlLabel, false, false);
  _url.setValidator(requiredField("Please enter a URL"));
  _url.entry().set_input_purpose(Gtk::INPUT_PURPOSE_URL);
  _url.set_hexpand(true);
  _checkIcon.set_from_icon_name("object-select-symbolic", Gtk::ICON_SIZE_BUTTON);
  _check.set_image(_checkIcon);
  _check.set_name("Check URL");
  _check.set_tooltip_text("Check URL");
  // The button shows only an icon, so a screen reader needs a name set explicitly.
  _check.get_accessible()->set_name("Check URL");
  // Aligned to the top, the button stays level with the entry when an error line makes the field
  // taller.
  _check.set_valign(Gtk::ALIGN_START);
  _spinner.set_name("download-validating");
  _spinner.set_valign(Gtk::ALIGN_START);
  _urlRow.pack_start(_url, true, true);
  _urlRow.pack_start(_check, false, false);
  _urlRow.pack_start(_spinner, false, false);
  // GTK orders Tab by each child's vertical centre; the field's error line below its entry puts
  // the field's centre under the button's, which would send Tab past "Check URL" to "Cancel".
  setFocusOrder(_urlRow, {&_url, &_check});
  box.pack_start(_urlRow, false, false);

  _errorIcon.set_from_icon_name("dialog-error-symbolic", Gtk::ICON_SIZE_BUTTON);
  _error.set_name("download-error");
  _error.set_xalign(0);
  _error.set_line_wrap(true);
  _errorRow.get_style_context()->add_class("korvel-download-error");
  _errorRow.pack_start(_errorIcon, false, false);
  _errorRow.pack_start(_error, true, true);
  box.pack_start(_errorRow, false, false);

  _info.set_name("download-info");
  _info.get_style_context()->add_class("korvel-download-info");
  _info.pack_start(infoRow(_sizeRow, _size, "drive-harddisk-symbolic", "File Size:", "download-size"), false, false);
  _info.pack_start(infoRow(_typeRow, _type, "text-x-generic-symbolic", "Type:", "download-type"), false, false);
  _info.pack_start(infoRow(_fileRow, _file, "document-open-symbolic", "File:", "download-filename"), false, false);
  _nameLabel.set_xalign(0);
  _nameLabel.set_margin_top(6);
  _info.pack_start(_nameLabel, false, false);
  _name.setValidator(requiredField("Please enter a name"));
  _info.pack_start(_name, false, false);
  box.pack_start(_info, false, false);
  _form.add(_url);

  addCloseAction("Cancel");
  _download = &addAction("Download", [this] {
    // The form is made anew at each click because its fields depend on the state: the name is
    // required only when file information is there, as its field is hidden otherwise.
    Form form;
    form.add(_url);
    if (_state.fileInfo()) form.add(_name);
    if (!form.validate()) return;
    // The name goes to the state first, since startDownload() takes no arguments.
    _state.setDisplayName(_name.text());
    _state.startDownload();
  });
  auto* icon = Gtk::manage(new Gtk::Image());
  icon->set_from_icon_name("document-save-symbolic", Gtk::ICON_SIZE_BUTTON);
  _download->set_image(*icon);
  // GTK 3 may hide the image of a button that also has a label, depending on the desktop's
  // settings; this shows it regardless.
  _download->set_always_show_image(true);

  _url.entry().signal_changed().connect([this] { _state.setUrl(_url.text()); });
  // Enter in the URL field does the same as the check button.
  _url.entry().signal_activate().connect([this] { _state.validateUrl(); });
  _name.entry().signal_changed().connect([this] { _state.setDisplayName(_name.text()); });
  _check.signal_clicked().connect([this] { _state.validateUrl(); });
  _changed = _state.signalChanged().connect([this] { render(); });
  _started = _state.signalStarted().connect([this] {
    if (navigator()) close();
  });
  // 500 wide on a window of at least 600, the available width otherwise.
  _sizeWatch = signal_size_allocate().connect([this](Gtk::Allocation&) {
    auto* top = get_toplevel();
    int w = top ? top->get_allocated_width() : 800;
    // In a window 1000 wide the content gets 500, and in one 400 wide it gets 336. At 240 the
    // subtraction leaves 176, which is raised to 200.
    setContentWidth(w >= 600 ? 500 : std::max(200, w - 64));
  }, true);
  // Gives the content a width before the first allocation has run the handler above.
  setContentWidth(500);
  // show_all() also shows the spinner, the error row and the info box, so render() has to follow
  // it to hide those that do not apply yet.
  show_all();
  render();
}

DownloadDialog::~DownloadDialog() {
  // The handlers capture `this`, and render() touches member widgets, so the connections are cut
  // before the members are destroyed.
  _changed.disconnect();
  _started.disconnect();
  _sizeWatch.disconnect();
}

// Fills a row that is a member of the dialog and returns it, so the caller can pack it in the same
// expression. The icon and caption are managed, so the row they are packed into owns them; the
// value label is a member because render() changes it.
Gtk::Box& DownloadDialog::infoRow(Gtk::Box& row, Gtk::Label& value, const char* icon, const char* label,
                                  const char* name) {
  auto* image = Gtk::manage(new Gtk::Image());
  image->set_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
  auto* caption = Gtk::manage(new Gtk::Label(label));
  caption->get_style_context()->add_class("korvel-download-info-label");
  value.set_name(name);
  infoLabel(value).set_hexpand(true);
  row.pack_start(*image, false, false);
  row.pack_start(*caption, false, false);
  row.pack_start(value, true, true);
  return row;
}

void DownloadDialog::render() {
  _check.set_visible(!_state.validating());
  _spinner.set_visible(_state.validating());
  // The spinner is stopped as well as hidden, so it does not go on animating unseen.
  if (_state.validating()) _spinner.start();
  else _spinner.stop();
  _errorRow.set_visible(_state.error().has_value());
  _error.set_text(_state.error().value_or(""));
  const auto& info = _state.fileInfo();
  _info.set_visible(info.has_value());
  if (info) {
    _size.set_text(info->size);
    _type.set_text(info->type);
    _file.set_text(info->filename);
    // Writes only on a difference. Once entry and state agree, the path from entry to state to
    // render() and back ends here, and the user's cursor is left alone.
    if (_name.text() != _state.displayName()) _name.setText(_state.displayName());
  }
  _download->set_sensitive(info.has_value());
}

}  // namespace korvel
