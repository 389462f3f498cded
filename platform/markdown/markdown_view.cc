/*
 * A label that shows converted markdown and hands link taps to the owner's callback.
 */
#include "platform/markdown/markdown_view.h"

#include "platform/markdown/markdown_markup.h"

namespace korvel {

MarkdownView::MarkdownView(const std::string& markdown, std::function<void(const std::string&)> onLink)
    : _source(markdown), _onLink(std::move(onLink)) {
  set_name("MarkdownView");
  set_markup(markdownToMarkup(markdown));
  set_xalign(0);
  set_line_wrap(true);
  set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  set_selectable(true);
  // The final false connects this ahead of the default handler, so returning true stops that one
  // even when no callback is set.
  signal_activate_link().connect(
      [this](const Glib::ustring& uri) {
        if (_onLink && !uri.empty()) _onLink(uri);
        return true;  // never GTK's own handler: it would open any scheme
      },
      false);
}

}  // namespace korvel
