/*
 * Shows the target address in a dialog and returns the user's choice as a bool.
 */
#include "app/features/doc_viewer/pdf/ui/navigate_url_dialog.h"

namespace korvel {

NavigateUrlDialog::NavigateUrlDialog(const std::string& url) : DialogPage("Navigate to URL?") {
  // The label parses markup, so an "&" in the address must be escaped to show as itself.
  char* escaped = g_markup_escape_text(url.c_str(), -1);
  _text.set_markup(std::string("Do you want to navigate to the following location?\n<span foreground=\"#8ab4ff\">") +
                   escaped + "</span>");
  g_free(escaped);
  _text.set_name("navigate-text");
  _text.set_selectable(true);
  _text.set_line_wrap(true);
  // Addresses rarely contain spaces, so lines may also break inside a word.
  _text.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  _text.set_xalign(0);
  _text.set_max_width_chars(60);
  content().pack_start(_text, false, false);
  content().show_all();
  addCloseAction("Cancel", false);
  addCloseAction("Go", true);
}

Task<bool> shouldOpenUrl(Gtk::Widget& from, std::string url) {
  DialogOptions options;
  options.barrierDismissible = false;
  auto answer = co_await showDialog<bool>(from, std::make_unique<NavigateUrlDialog>(url), options);
  // Closing without an answer counts as no.
  co_return answer.value_or(false);
}

}  // namespace korvel
