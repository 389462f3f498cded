/*
 * Draws the state's answer as a column of cards and turns clicks into calls on the state. Each
 * change the state signals runs rebuild(), which sets the bar's buttons and the notice and makes
 * all the cards anew, so no card is updated in place. Handlers on a card that change the state
 * therefore go through later(), because the change frees the very widget that was clicked.
 */
#include "app/features/assistant/ui/magic_show_markdown.h"

#include "app/features/doc_viewer/pdf/link_policy.h"
#include "app/features/doc_viewer/pdf/ui/pdf_style.h"
#include "platform/markdown/markdown_view.h"
#include "platform/widgets/icon_button.h"
#include "platform/widgets/message_bar.h"

namespace korvel {
namespace {
// At most 800 wide, centred.
class MaxWidthBin : public Gtk::Box {
 public:
  explicit MaxWidthBin(Gtk::Widget& child) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL) {
    pack_start(child, true, true);
    set_halign(Gtk::ALIGN_FILL);
  }
 protected:
  void on_size_allocate(Gtk::Allocation& a) override {
    // Given 1000 pixels, the child gets 800 and starts 100 in; given 600, it gets all 600 with no
    // offset.
    int w = std::min(a.get_width(), 800);
    Gtk::Allocation inner(a.get_x() + (a.get_width() - w) / 2, a.get_y(), w, a.get_height());
    Gtk::Box::on_size_allocate(inner);
    // The base class has just recorded the narrower box as this widget's allocation; the full one
    // is put back to match what the parent gave.
    set_allocation(a);
  }
};
}  // namespace

// services is copied into _services before it is moved into _state; that order comes from how the
// members are declared in the class, not from this list.
MagicShowMarkdown::MagicShowMarkdown(std::string documentTitle, AssistantServices services)
    : _services(services),
      _state(std::make_unique<MagicShowMarkdownState>(std::move(documentTitle), std::move(services))),
      _bar("Output") {
  ensurePdfStyle();
  set_name("MagicShowMarkdown");
  set_orientation(Gtk::ORIENTATION_VERTICAL);
  get_style_context()->add_class("korvel-output");
  makeIconButton(_select, "view-list-bullet-symbolic", "Select");
  makeIconButton(_endSelect, "window-close-symbolic", "End selection");
  _save.set_name("Save");
  _select.signal_clicked().connect([this] { _state->setSelectionMode(true); });
  _endSelect.signal_clicked().connect([this] { _state->setSelectionMode(false); });
  _save.signal_clicked().connect([this] { spawn(_state->saveSelectedChunks()); });
  _bar.pack_end(_endSelect, false, false);
  _bar.pack_end(_save, false, false);
  _bar.pack_end(_select, false, false);
  _notice.set_name("output-notice");
  _notice.set_xalign(0);
  _notice.set_line_wrap(true);
  _notice.get_style_context()->add_class("korvel-output-notice");
  _notice.set_no_show_all(true);
  _spinner.set_size_request(24, 24);
  _spinner.start();
  _streamingRow.set_name("streaming-indicator");
  _streamingRow.pack_start(_spinner, false, false);
  _streamingRow.pack_start(_loading, false, false);
  // In the bar, where it stays in reach however long the answer grows.
  _stop.set_name("Stop");
  _stop.set_tooltip_text("Stop the answer here");
  _stop.set_valign(Gtk::ALIGN_CENTER);
  _stop.set_no_show_all(true);
  _stop.signal_clicked().connect([this] { _state->stop(); });
  _bar.pack_end(_stop, false, false);
  _streamingRow.set_halign(Gtk::ALIGN_CENTER);
  _streamingRow.set_no_show_all(true);
  _column.set_margin_top(16);
  _column.set_margin_bottom(16);
  _column.set_margin_start(16);
  _column.set_margin_end(16);
  _column.pack_start(_notice, false, false);
  _column.pack_start(_cards, false, false);
  _column.pack_start(_streamingRow, false, false);
  auto* bin = Gtk::manage(new MaxWidthBin(_column));
  _scroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _scroller.add(*bin);
  _scroller.set_vexpand(true);
  pack_start(_bar, false, false);
  pack_start(_scroller, true, true);
  // Runs before the first rebuild(), which then hides the buttons that don't fit the current mode;
  // the other way round, Select, Save and End selection would all show at once.
  show_all();
  _changed = _state->signalChanged().connect([this] { rebuild(); });
  _message = _state->signalMessage().connect([this](std::string text, bool error) {
    showMessage(*this, Message(std::move(text), 4000, error ? MessageKind::Error : MessageKind::Success));
  });
  rebuild();
}

MagicShowMarkdown::~MagicShowMarkdown() {
  // Idle callbacks queued by later() may still fire after this; with the watch dead they do
  // nothing.
  _alive.kill();
  _cardsOwned.clear();
  _changed.disconnect();
  _message.disconnect();
}

void MagicShowMarkdown::later(std::function<void()> fn) {
  Glib::signal_idle().connect_once([watch = _alive.watch(), fn = std::move(fn)] {
    if (watch) fn();
  });
}

void MagicShowMarkdown::handleMarkdownTap(const std::string& url) {
  // Links come from the answer's text, so isOpenableUrl() filters them first; without an openUrl
  // handler a tap does nothing.
  if (url.empty() || !isOpenableUrl(url) || !_services.openUrl) return;
  _services.openUrl(url);
}

void MagicShowMarkdown::rebuild() {
  bool selecting = _state->selectionMode();
  _select.set_visible(!selecting);
  _save.set_visible(selecting);
  _endSelect.set_visible(selecting);
  _save.set_label("Save " + std::to_string(_state->selection().size()));
  // Greyed out with nothing selected or during a save, the two cases in which saveSelectedChunks()
  // returns at once.
  _save.set_sensitive(!_state->selection().empty() && !_state->saving());
  _notice.set_text(_state->notice());
  _notice.set_visible(!_state->notice().empty());
  _streamingRow.set_visible(_state->streaming());
  if (_state->streaming()) _streamingRow.show_all();
  _stop.set_visible(_state->streaming());
  // Detached first, then freed by clearing the owners: the cards are made with plain new, not
  // managed, so removal alone would not delete them.
  for (auto* child : _cards.get_children()) _cards.remove(*child);
  _cardsOwned.clear();
  const auto& chunks = _state->chunks();
  for (int i = 0; i < static_cast<int>(chunks.size()); ++i) {
    std::string shown = chunkDisplayText(chunks[i]);
    auto* card = new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8);
    card->set_name("chunk");
    card->get_style_context()->add_class("korvel-chunk");
    auto* top = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    if (selecting) {
      auto* check = Gtk::manage(new Gtk::CheckButton());
      check->set_name("chunk-check");
      check->get_accessible()->set_name("Select chunk " + std::to_string(i + 1));
      // Set before the handler is connected; otherwise drawing a selected card would count as a
      // click and ask for another rebuild.
      check->set_active(_state->selection().count(i) != 0);
      check->set_valign(Gtk::ALIGN_START);
      check->signal_toggled().connect([this, i, check] {
        // Read now, because the checkbox may already be freed when the idle callback runs.
        bool on = check->get_active();
        _childHandled = true;
        later([this, i, on] { _state->setSelected(i, on); });
      });
      top->pack_start(*check, false, false);
    }
    auto* blocks = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
    for (const auto& block : markdownBlocks(shown))
      blocks->pack_start(*Gtk::manage(new MarkdownView(block, [this](const std::string& u) { handleMarkdownTap(u); })),
                         false, false);
    top->pack_start(*blocks, true, true);
    auto* actions = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4));
    actions->set_halign(Gtk::ALIGN_END);
    auto* copy = Gtk::manage(new Gtk::Button());
    makeIconButton(*copy, "edit-copy-symbolic", "Copy");
    // Holds its own copy of the text, and needs no later() since copying leaves the state
    // unchanged and triggers no rebuild.
    copy->signal_clicked().connect([this, shown] {
      _childHandled = true;
      Gtk::Clipboard::get()->set_text(shown);
      showMessage(*this, Message("Copied to clipboard"));
    });
    auto* del = Gtk::manage(new Gtk::Button());
    makeIconButton(*del, "user-trash-symbolic", "Delete");
    del->signal_clicked().connect([this, i] {
      _childHandled = true;
      // Rebuilding destroys this button: leave its handler first.
      later([this, i] { _state->deleteChunk(i); });
    });
    actions->pack_start(*copy, false, false);
    actions->pack_start(*del, false, false);
    card->pack_start(*top, false, false);
    card->pack_start(*actions, false, false);
    if (selecting) {
      // A Gtk::Box has no window of its own to receive button events, so an event box around the
      // card supplies one.
      auto* events = new Gtk::EventBox();
      _cardsOwned.emplace_back(events);
      _cardsOwned.emplace_back(card);
      events->add(*card);
      events->signal_button_release_event().connect([this, i](GdkEventButton*) {
        if (std::exchange(_childHandled, false)) return false;
        // Toggling rebuilds the cards and frees this event box, so it waits until the handler has
        // returned.
        later([this, i] { _state->toggle(i); });
        return true;
      });
      _cards.pack_start(*events, false, false);
    } else {
      _cardsOwned.emplace_back(card);
      _cards.pack_start(*card, false, false);
    }
  }
  _cards.show_all();
}

}  // namespace korvel
