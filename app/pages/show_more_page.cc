/*
 * Wraps a RenderLibraryList in a page of its own and puts a back button into the list's title bar.
 */
#include "app/pages/show_more_page.h"

#include "app/features/library_list/browse_keys.h"
#include "app/features/library_list/ui/render_library_list.h"

namespace korvel {

ShowMorePage::ShowMorePage(std::shared_ptr<LibrarySource> source, LibraryRecord library,
                           std::optional<std::string> search, ImageLoader& images) {
  set_name("ShowMorePage");
  _back.set_name("back");
  _back.set_image_from_icon_name("go-previous-symbolic", Gtk::ICON_SIZE_BUTTON);
  _back.set_relief(Gtk::RELIEF_NONE);
  _back.set_tooltip_text("Back");
  if (auto acc = _back.get_accessible()) acc->set_name("Back");
  _back.signal_clicked().connect([this] { close(); });
  _list = std::make_unique<RenderLibraryList>(std::move(source), std::move(library), searchFilterItems(search), true,
                                              images);
  // The button is a member and not managed, so this page keeps ownership of it.
  _list->titleBar().pack_start(_back, false, false);
  _back.show();
  pack_start(*_list, true, true);
  _list->show();
}

// Defined here because the header only forward-declares RenderLibraryList, and deleting it through
// unique_ptr needs the full type.
ShowMorePage::~ShowMorePage() = default;

}  // namespace korvel
