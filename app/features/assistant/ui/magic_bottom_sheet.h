#pragma once
// "AI Actions": the backend's assistant actions; a tap asks for the pages, then the sheet closes
// with the action and the page choice (which may be nothing).
#include <gtkmm.h>

#include <optional>
#include <vector>

#include "app/features/assistant/assistant_services.h"
#include "app/features/doc_viewer/ui/viewer_app_bar.h"
#include "platform/core/alive.h"
#include "platform/core/cancel_scope.h"
#include "platform/router/page.h"

namespace korvel {

struct MagicChoice {
  AiAction action;
  std::optional<std::vector<int>> pages;
};

class MagicBottomSheet : public Page {
 public:
  MagicBottomSheet(AssistantServices services, int currentPage, int pageCount);
  ~MagicBottomSheet() override;
  const std::vector<AiAction>& actions() const { return _actions; }

 private:
  Task<void> load();
  Task<void> choose(int index);

  AssistantServices _services;
  int _current, _count;
  std::vector<AiAction> _actions;
  Gtk::Stack _stack;
  Gtk::Spinner _spinner;
  Gtk::Label _error;
  Gtk::Box _listPage{Gtk::ORIENTATION_VERTICAL};
  ViewerAppBar _bar;
  Gtk::ScrolledWindow _scroller;
  Gtk::ListBox _list;
  bool _choosing = false;
  Alive _alive;
  CancelScope _scope;
};

}  // namespace korvel
