/*
 * Lays out two labels above a row of two buttons and pins the card to the bottom end corner, where
 * it stays hidden until show() fills in the texts. The callbacks are wired straight to the
 * buttons' clicks; the card does not hide itself on either.
 */
#include "app/features/doc_viewer/video/widgets/next_up_card.h"

namespace korvel {

NextUpCard::NextUpCard(std::function<void()> playNow, std::function<void()> cancel)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6) {
  set_name("Next episode");
  get_style_context()->add_class("korvel-next-up");
  set_halign(Gtk::ALIGN_END);
  set_valign(Gtk::ALIGN_END);
  set_margin_end(32);
  set_margin_bottom(140);
  _countdown.set_name("next-countdown");
  _countdown.set_xalign(0);
  _countdown.get_style_context()->add_class("korvel-next-up-title");
  _episode.set_name("next-episode");
  _episode.set_xalign(0);
  _episode.set_ellipsize(Pango::ELLIPSIZE_END);
  _episode.set_max_width_chars(40);
  _playNow.set_name("Play now");
  _cancel.set_name("Cancel");
  _playNow.get_style_context()->add_class("suggested-action");
  _playNow.signal_clicked().connect(std::move(playNow));
  _cancel.signal_clicked().connect(std::move(cancel));
  _buttons.pack_start(_playNow, false, false);
  _buttons.pack_start(_cancel, false, false);
  pack_start(_countdown, false, false);
  pack_start(_episode, false, false);
  pack_start(_buttons, false, false);
  // The children are made visible first; after that the card ignores a parent's show_all(), so
  // only show() brings it up.
  show_all();
  set_no_show_all(true);
  hide();
}

void NextUpCard::show(const std::string& countdown, const std::string& episode) {
  _countdown.set_text(countdown);
  _episode.set_text(episode);
  // Named with its class because the overload above hides the base's show() without arguments.
  Gtk::Box::show();
}

}  // namespace korvel
