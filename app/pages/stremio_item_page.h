#pragma once
// The item page of "/info/stremio/:connection/:library/:type/:id": loads the item (the handed
// catalog entry shows at once) and shows it, or "Something went wrong" with the failure.
#include <gtkmm.h>

#include <memory>

#include "app/features/doc_viewer/ui/viewer_app_bar.h"
#include "app/features/item/item_services.h"
#include "app/features/item/stremio_item_state.h"
#include "app/features/item/ui/stremio_item_viewer.h"
#include "platform/router/page.h"
#include "platform/router/route_match.h"

namespace korvel {

class StremioItemPage : public Page {
 public:
  StremioItemPage(StremioItemState::Input input, ItemServices services);
  // From the route: path parameters, the "hero" query parameter and the handed Meta.
  static StremioItemState::Input inputFrom(const RouteMatch& match);

  StremioItemState& state() { return *_state; }
  StremioItemViewer& viewer() { return *_viewer; }
  bool showsError() const { return _stack.get_visible_child_name() == "error"; }
  Gtk::Label& errorText() { return _errorText; }

 private:
  void onState();

  std::unique_ptr<StremioItemState> _state;
  Gtk::Stack _stack;
  Gtk::Box _errorBox{Gtk::ORIENTATION_VERTICAL};
  ViewerAppBar _errorBar;
  Gtk::Label _errorText;
  std::unique_ptr<StremioItemViewer> _viewer;
};

}  // namespace korvel
