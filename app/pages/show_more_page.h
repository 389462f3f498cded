#pragma once
// The full-page grid of one library ("Show more"): its items with filter chips, paging endlessly.
#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>

#include "app/features/library_list/library_source.h"
#include "platform/image/image_loader.h"
#include "platform/router/page.h"

namespace korvel {

class RenderLibraryList;

class ShowMorePage : public Page {
 public:
  ShowMorePage(std::shared_ptr<LibrarySource> source, LibraryRecord library, std::optional<std::string> search,
               ImageLoader& images = ImageLoader::shared());
  ~ShowMorePage() override;
  RenderLibraryList& list() { return *_list; }

 private:
  Gtk::Button _back;
  std::unique_ptr<RenderLibraryList> _list;
};

}  // namespace korvel
