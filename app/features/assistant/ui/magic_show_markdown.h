#pragma once
// "Output": the answer as cards of markdown as it streams in (with Stop while it does), copy and
// delete on each, selection mode, and saving the selected cards to the account. Closing the page
// stops a streaming answer.
#include <gtkmm.h>

#include <memory>

#include "app/features/assistant/magic_show_markdown_state.h"
#include "app/features/doc_viewer/ui/viewer_app_bar.h"
#include "platform/core/alive.h"
#include "platform/router/page.h"

namespace korvel {

class MagicShowMarkdown : public Page {
 public:
  MagicShowMarkdown(std::string documentTitle, AssistantServices services);
  ~MagicShowMarkdown() override;
  MagicShowMarkdownState& state() { return *_state; }
  Gtk::Button& saveButton() { return _save; }
  Gtk::Button& selectButton() { return _select; }
  Gtk::Button& stopButton() { return _stop; }
  Gtk::Box& cards() { return _cards; }

 private:
  void rebuild();
  void handleMarkdownTap(const std::string& url);
  // Runs `fn` from the loop, after the handler that asked for it, unless the page is gone by then.
  void later(std::function<void()> fn);

  AssistantServices _services;
  std::unique_ptr<MagicShowMarkdownState> _state;
  ViewerAppBar _bar;
  Gtk::Button _select, _save, _endSelect;
  Gtk::ScrolledWindow _scroller;
  Gtk::Box _column{Gtk::ORIENTATION_VERTICAL, 12};
  Gtk::Label _notice;
  Gtk::Box _cards{Gtk::ORIENTATION_VERTICAL, 12};
  Gtk::Box _streamingRow{Gtk::ORIENTATION_VERTICAL, 8};
  Gtk::Spinner _spinner;
  Gtk::Label _loading{"Loading content..."};
  Gtk::Button _stop{"Stop"};
  std::vector<std::unique_ptr<Gtk::Widget>> _cardsOwned;  // a rebuild frees the old cards at once
  sigc::connection _changed, _message;
  bool _childHandled = false;  // the card under a clicked checkbox or button hears the same click
  Alive _alive;
};

}  // namespace korvel
