#pragma once
// The bottom sheet of an item's or an episode's streams: a bar with a close button and the title,
// and the stream list, or a spinner until the connection's service exists.
#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>

#include "app/features/doc_viewer/ui/viewer_app_bar.h"
#include "app/features/item/item_services.h"
#include "app/features/item/ui/stream_list_view.h"
#include "platform/router/page.h"

namespace korvel {

class StreamsSheet : public Page {
 public:
  struct Input {
    std::string title;
    Meta item;
    std::string library;
    std::optional<std::string> season;
    bool returnSource = false;
  };
  StreamsSheet(Input input, std::shared_ptr<BaseConnectionService> service, ItemServices services);

  // The service arrived (the item finished loading while the sheet was open).
  void setService(std::shared_ptr<BaseConnectionService> service);
  StreamListView* list() { return _list.get(); }

 private:
  Input _input;
  ItemServices _services;
  ViewerAppBar _bar;
  Gtk::Spinner _spinner;
  std::unique_ptr<StreamListView> _list;
};

}  // namespace korvel
