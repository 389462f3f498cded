/*
 * Builds the item page's widgets once, then keeps them in step with the item state. refresh()
 * copies the item, the loading flag and the notice into the widgets, while applyWidth() turns the
 * window width into one side inset shared by the header, the bar, the notice and the details. The
 * season selector is created later, on the first refresh that calls for it, so the width and the
 * service known by then are handed to it at that point. Play opens a sheet of streams, and a
 * trailer press goes to the URL launcher.
 */
#include "app/features/item/ui/stremio_item_viewer.h"

#include "app/features/doc_viewer/ui/viewer_style.h"
#include "app/features/item/item_images.h"
#include "app/features/item/ui/streams_sheet.h"
#include "app/pages/window_width.h"
#include "platform/widgets/bottom_sheet.h"

namespace korvel {

// The state is held by reference and must outlive the viewer. The constructor draws it once
// through refresh() and does not subscribe to its change signal, so the owner has to call
// refresh() after later changes.
StremioItemViewer::StremioItemViewer(StremioItemState& state, ItemServices services)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      _state(state),
      _services(std::move(services)),
      _toolbar(""),
      _details([this](const std::string& ytId) { openTrailer(ytId); }) {
  ensureViewerStyle();
  set_name("StremioItemViewer");
  _name.set_name("item-name");
  _name.set_ellipsize(Pango::ELLIPSIZE_END);
  _name.set_lines(1);
  _name.set_xalign(0);
  _name.set_hexpand(true);
  _name.get_style_context()->add_class("korvel-item-name");
  _playIcon.set_from_icon_name("media-playback-start-symbolic", Gtk::ICON_SIZE_BUTTON);
  _playRing.set_name("play-progress");
  _playContent.pack_start(_playIcon, Gtk::PACK_SHRINK);
  _playContent.pack_start(_playRing, Gtk::PACK_SHRINK);
  _playContent.pack_start(_playLabel, Gtk::PACK_SHRINK);
  _play.add(_playContent);
  _play.set_name("Play");
  _play.set_valign(Gtk::ALIGN_CENTER);
  _play.get_style_context()->add_class("korvel-play");
  _play.signal_clicked().connect(sigc::mem_fun(*this, &StremioItemViewer::play));
  _bar.set_name("pinned-bar");
  _bar.set_size_request(-1, 40);
  _bar.get_style_context()->add_class("korvel-item-bar");
  _bar.pack_start(_name, Gtk::PACK_EXPAND_WIDGET);
  _bar.pack_start(_play, Gtk::PACK_SHRINK);

  _spinner.set_size_request(32, 32);
  _spinner.set_halign(Gtk::ALIGN_CENTER);
  _spinner.set_valign(Gtk::ALIGN_CENTER);
  _spinner.set_name("item-loading");
  _spinner.start();
  _column.pack_start(_header, Gtk::PACK_SHRINK);
  _column.pack_start(_selectorSlot, Gtk::PACK_SHRINK);
  _column.pack_start(_details, Gtk::PACK_SHRINK);
  _scroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _scroller.set_name("item-scroller");
  _scroller.add(_column);
  // Moving the focus with the keyboard scrolls it into view.
  _column.set_focus_vadjustment(_scroller.get_vadjustment());
  _stack.add(_spinner, "loading");
  _stack.add(_scroller, "item");
  _stack.set_vexpand(true);
  _stack.set_transition_type(Gtk::STACK_TRANSITION_TYPE_NONE);

  _notice.set_name("item-notice");
  _notice.set_margin_top(6);
  _notice.set_margin_bottom(6);
  _noticeText.set_name("item-notice-text");
  _noticeText.set_line_wrap(true);
  _noticeText.set_xalign(0);
  _noticeText.set_hexpand(true);
  _noticeText.set_selectable(true);
  _noticeRetry.set_name("Retry");
  _noticeRetry.set_valign(Gtk::ALIGN_CENTER);
  _noticeRetry.signal_clicked().connect([this] { _state.retry(); });
  _notice.pack_start(_noticeText, Gtk::PACK_EXPAND_WIDGET);
  _notice.pack_start(_noticeRetry, Gtk::PACK_SHRINK);

  pack_start(_toolbar, Gtk::PACK_SHRINK);
  pack_start(_bar, Gtk::PACK_SHRINK);
  pack_start(_notice, Gtk::PACK_SHRINK);
  pack_start(_stack, Gtk::PACK_EXPAND_WIDGET);
  show_all();
  // show_all() reveals the notice as well, so it is hidden again until refresh() finds a text for
  // it.
  _notice.hide();
  _widthWatch = std::make_unique<WindowWidthWatch>(*this, [this](int width) { applyWidth(width); });
  refresh();
}

// Defined here because the header only forward-declares WindowWidthWatch, and the unique_ptr needs
// the complete type to delete it.
StremioItemViewer::~StremioItemViewer() = default;

void StremioItemViewer::applyWidth(int width) {
  // Kept for a selector that does not exist yet; refresh() passes it on when it creates one.
  _width = width;
  _wide = width > 900;
  // Above 900 the content stays 900 wide and centred: a width of 1300 leaves (1300 - 900) / 2 =
  // 200 on each side. At 900 or less the margin is a fixed 16.
  _inset = _wide ? (width - 900) / 2 : 16;
  // The toolbar and the pinned bar take 96 of the expanded header.
  _header.setLayout((_wide ? 600 : 500) - 96, _inset);
  _name.set_margin_start(_inset);
  _play.set_margin_end(_inset);
  _notice.set_margin_start(_inset);
  _notice.set_margin_end(_inset);
  _details.setInset(_inset);
  if (_selector) _selector->setWindowWidth(width);
}

void StremioItemViewer::refresh() {
  const auto& item = _state.itemShown();
  bool loading = _state.isLoading();
  _playIcon.set_visible(!loading);
  _playRing.set_visible(loading);
  _playRing.setIndeterminate(loading);
  // Handled before the check for an item, so a notice can appear while the page still shows only
  // the spinner.
  if (_state.notice()) {
    _noticeText.set_text(*_state.notice());
    _notice.show();
  } else {
    _notice.hide();
  }
  if (!item) {
    _bar.hide();
    _stack.set_visible_child("loading");
    return;
  }
  _bar.show();
  _stack.set_visible_child("item");
  // Compared by value with a stored copy, so a refresh that only changes loading or the notice
  // does not fill the header and the details again.
  if (!_shownItem || !(*_shownItem == *item)) {
    _shownItem = *item;
    _name.set_text(item->name.value_or(""));
    _header.show(*item, _state.heroTag());
    _details.show(*item);
  }
  // Built at most once. The item, season and library are copied in at creation, and later
  // refreshes hand over only the service.
  if (_state.showsSeasonSelector() && !_selector) {
    StremioItemSeasonSelector::Input input{*_state.itemShown(), _state.input().season, _state.input().library,
                                           _state.service(), false};
    _selector = std::make_unique<StremioItemSeasonSelector>(std::move(input), _services);
    _selectorSlot.pack_start(*_selector, Gtk::PACK_SHRINK);
    // Zero means no width has been reported yet; applyWidth() then reaches the selector itself
    // when the first one arrives.
    if (_width) _selector->setWindowWidth(_width);
    _selector->show();
  }
  if (_selector) _selector->setService(_state.service());
}

void StremioItemViewer::play() {
  // The item is dereferenced just below, so playOpensStreams() must hold only while there is one.
  if (!_state.playOpensStreams()) return;
  StreamsSheet::Input input{"Streams", *_state.itemShown(), _state.input().library, std::nullopt, false};
  auto sheet = std::make_unique<StreamsSheet>(std::move(input), _state.service(), _services);
  // Taken before the sheet is moved into openBottomSheet(), since the unique_ptr is empty
  // afterwards.
  StreamsSheet* opened = sheet.get();
  // A sheet opened while the item loads gets the service as soon as it exists.
  if (!_state.service()) {
    // The slot captures the state rather than the viewer, so it does not depend on the viewer.
    // track_obj drops the slot when the sheet is destroyed; otherwise a later change would call
    // through a dangling pointer.
    StremioItemState* state = &_state;
    _state.signalChanged().connect(sigc::track_obj([opened, state] { opened->setService(state->service()); }, *opened));
  }
  SheetOptions options;
  options.fullHeight = true;
  openBottomSheet(*this, std::move(sheet), options);
}

void StremioItemViewer::openTrailer(const std::string& ytId) {
  auto url = item_images::trailerEmbed(ytId);
  // Both the address and the launcher are optional; without either one the press does nothing.
  if (!url || !_services.urlLauncher) return;
  // A trailer that cannot be opened is ignored.
  spawn(_services.urlLauncher->launch(*url));
}

}  // namespace korvel
