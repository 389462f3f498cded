/*
 * Shows a spinner until a connection service is there, then swaps in the stream list built from
 * it. The constructor does the swap at once if it is given a service; otherwise a later
 * setService() does.
 */
#include "app/features/item/ui/streams_sheet.h"

namespace korvel {

StreamsSheet::StreamsSheet(Input input, std::shared_ptr<BaseConnectionService> service, ItemServices services)
    : _input(std::move(input)), _services(std::move(services)), _bar(_input.title, ViewerAppBar::Leading::Close) {
  set_name("StreamsSheet");
  set_orientation(Gtk::ORIENTATION_VERTICAL);
  set_size_request(-1, 360);
  _spinner.set_size_request(32, 32);
  _spinner.set_halign(Gtk::ALIGN_CENTER);
  _spinner.set_valign(Gtk::ALIGN_CENTER);
  _spinner.set_vexpand(true);
  _spinner.set_name("service-loading");
  _spinner.start();
  pack_start(_bar, Gtk::PACK_SHRINK);
  pack_start(_spinner, Gtk::PACK_EXPAND_WIDGET);
  show_all();
  if (service) setService(std::move(service));
}

void StreamsSheet::setService(std::shared_ptr<BaseConnectionService> service) {
  // The first service wins: null and repeated calls change nothing, so this can be called on every
  // state change.
  if (_list || !service) return;
  auto state = std::make_unique<StreamListState>(std::move(service), _services.readLibraries, _input.library,
                                                 _input.item, _input.season);
  _list = std::make_unique<StreamListView>(std::move(state), _input.returnSource, _services.downloads);
  remove(_spinner);
  pack_start(*_list, Gtk::PACK_EXPAND_WIDGET);
  _list->show();
}

}  // namespace korvel
