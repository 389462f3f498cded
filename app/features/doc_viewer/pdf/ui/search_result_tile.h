#pragma once
// One match in the result list: its line of page text with the match marked, 50 high. It holds a
// reference to its page's text in the shared cache only once the text has arrived.
#include <gtkmm.h>

#include <functional>
#include <memory>

#include "app/features/doc_viewer/pdf/pdf_page_text_cache.h"
#include "platform/core/alive.h"

namespace korvel {

class SearchResultTile : public Gtk::Button {
 public:
  static constexpr int kHeight = 50;
  SearchResultTile(SearchMatch match, std::function<void()> onTap, std::shared_ptr<PdfPageTextCache> cache,
                   bool current);
  ~SearchResultTile() override;
  void setCurrent(bool current);
  bool textLoaded() const { return _text.has_value(); }
  std::string shownText() const { return _label.get_text(); }

 private:
  Task<void> load();
  void renderText();

  SearchMatch _match;
  std::shared_ptr<PdfPageTextCache> _cache;
  std::optional<std::string> _text;
  bool _held = false;
  Gtk::Label _label;
  Alive _alive;
};

}  // namespace korvel
