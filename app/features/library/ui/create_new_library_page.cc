/*
 * Builds the form for making a library by hand and ties it to its state object. Clicks on chips go
 * to the state, and its change signal runs render(), which marks chips and button from what the
 * state holds. Saving checks the name here and then hands it to the state; the created signal
 * leads to the callback given at construction.
 */
#include "app/features/library/ui/create_new_library_page.h"

#include "app/features/getting_started/ui/connection_screens_style.h"
#include "platform/widgets/autofocus.h"
#include "platform/widgets/message_bar.h"

namespace korvel {

CreateNewLibraryPage::CreateNewLibraryPage(std::unique_ptr<CreateNewLibraryState> state, std::function<void()> onCreated)
    : _state(std::move(state)), _onCreated(std::move(onCreated)), _name("Enter library name"), _folders(_state->folders()) {
  ensureConnectionScreensStyle();
  set_name("CreateNewLibrary");
  set_orientation(Gtk::ORIENTATION_VERTICAL);
  _close.set_image_from_icon_name("window-close-symbolic");
  _close.set_name("Close");
  _close.set_tooltip_text("Close");
  // The button shows only an icon, so assistive tools need this name; set_name() above sets just
  // the widget's name.
  _close.get_accessible()->set_name("Close");
  _close.set_relief(Gtk::RELIEF_NONE);
  _close.signal_clicked().connect([this] { close(); });
  _title.set_text("Create Library");
  _title.set_name("Create Library");
  _title.get_style_context()->add_class("korvel-section-heading");
  _bar.pack_start(_close, false, false);
  _bar.pack_start(_title, false, false);
  _bar.set_margin_start(8);
  _bar.set_margin_end(8);

  _nameLabel.set_text("Library Name");
  _nameLabel.set_xalign(0);
  _nameLabel.set_mnemonic_widget(_name.entry());
  _name.entry().set_name("Library Name");
  // A returned text is the reason the name is refused, and nullopt accepts it.
  _name.setValidator([](const std::string& t) -> std::optional<std::string> {
    if (t.empty()) return std::string("Please enter a library name");
    return std::nullopt;
  });
  _form.add(_name);
  // Enter in the name field takes the same path as the save button.
  _name.entry().signal_activate().connect([this] { spawn(save()); });

  _iconHeading.set_text("Select Library Icon");
  _iconHeading.set_xalign(0);
  _iconHeading.get_style_context()->add_class("korvel-section-heading");
  for (const auto& icon : libraryIcons()) {
    auto chip = std::make_unique<Chip>(icon.name, Chip::Kind::Choice, icon.symbol);
    unsigned code = icon.codePoint;
    chip->signal_clicked().connect([this, code] { _state->setIcon(code); });
    _icons.pack_start(*chip, false, false);
    _iconChips.push_back(std::move(chip));
  }
  // Scrolls sideways only, so the row of icons takes its full height from the column.
  _iconScroll.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
  _iconScroll.add(_icons);

  _typeHeading.set_text("Select Content Types");
  _typeHeading.set_xalign(0);
  _typeHeading.get_style_context()->add_class("korvel-section-heading");
  for (const auto& t : CreateNewLibraryState::contentTypes()) {
    auto chip = std::make_unique<Chip>(t, Chip::Kind::Filter);
    // The type is captured by value, so the handler does not depend on the loop variable.
    chip->signal_clicked().connect([this, t] { _state->toggleType(t); });
    _types.pack_start(*chip, false, false);
    _typeChips.push_back(std::move(chip));
  }

  _column.set_margin_start(16);
  _column.set_margin_end(16);
  _column.set_margin_bottom(16);
  _column.pack_start(_nameLabel, false, false);
  _column.pack_start(_name, false, false);
  _column.pack_start(_iconHeading, false, false);
  _column.pack_start(_iconScroll, false, false);
  _column.pack_start(_typeHeading, false, false);
  _column.pack_start(_types, false, false);
  _column.pack_start(_folders, false, false);
  _save.get_style_context()->add_class("suggested-action");
  _save.set_margin_start(16);
  _save.set_margin_end(16);
  _save.set_margin_bottom(12);
  _save.signal_clicked().connect([this] { spawn(save()); });
  pack_start(_bar, false, false);
  // A sheet scrolls its page itself.
  pack_start(_column, true, true);
  pack_start(_save, false, false);
  show_all();
  focusWhenShown(_name.entry());

  _state->signalChanged().connect([this] { render(); });
  _state->signalMessage().connect([this](const std::string& text) { showMessage(*this, Message(text, 4000)); });
  _state->signalCreated().connect([this] {
    // Calling an empty std::function throws, so a page without a callback is tested for.
    if (_onCreated) _onCreated();
  });
  // Draws the state as it already is, which no signal has announced. The chips must exist by now,
  // because render() indexes them.
  render();
}

Chip* CreateNewLibraryPage::typeChip(const std::string& name) {
  // Relies on a chip's widget name being its content type, as render() does.
  for (auto& c : _typeChips)
    if (c->get_name() == name) return c.get();
  return nullptr;
}

// The page keeps ownership; the pointers are good only as long as its chips.
std::vector<Chip*> CreateNewLibraryPage::iconChips() {
  std::vector<Chip*> out;
  for (auto& c : _iconChips) out.push_back(c.get());
  return out;
}

void CreateNewLibraryPage::render() {
  const auto& icons = libraryIcons();
  // Chip i was made from row i in the constructor, so the index serves both lists.
  for (size_t i = 0; i < icons.size(); ++i) _iconChips[i]->setSelected(icons[i].codePoint == _state->icon());
  for (auto& c : _typeChips) c->setSelected(_state->typeChosen(c->get_name()));
  _save.setBusy(_state->busy());
}

Task<void> CreateNewLibraryPage::save() {
  // The button and Enter both arrive here, so a second request during a save is dropped before the
  // form is validated again.
  if (_state->busy() || !_form.validate()) co_return;
  co_await _state->save(_name.text());
}

}  // namespace korvel
