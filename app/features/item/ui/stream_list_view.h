#pragma once
// The streams of one item, listed as the add-ons answer, narrowed to one add-on by a row of chips.
// A chosen stream opens in the document viewer above the sheet, or, inside the player, closes the
// sheet handing its source back.
#include <gtkmm.h>

#include <map>
#include <memory>

#include "app/features/downloads/stream_downloads_state.h"
#include "app/features/item/stream_list_state.h"

namespace korvel {

class StreamListView : public Gtk::Box {
 public:
  // With `downloads`, rows of direct streams carry a download control.
  StreamListView(std::unique_ptr<StreamListState> state, bool returnSource,
                 std::shared_ptr<DownloadService> downloads = nullptr);
  ~StreamListView() override;

  StreamListState& state() { return *_state; }
  // What the user sees: "loading", "empty", "failed" or "list".
  std::string shown() const;
  // The stream rows the filter lets through, in order.
  std::vector<Gtk::ListBoxRow*> shownRows();
  Gtk::ToggleButton* chip(const std::string& addonTitle);
  void open(const StreamList& entry);

 private:
  void onAppended(size_t from);
  void onAddons();
  void onPhase();
  void onSelection();

  std::unique_ptr<StreamListState> _state;
  bool _returnSource;
  Gtk::Stack _stack;
  Gtk::Spinner _spinner;
  Gtk::Label _empty;
  Gtk::Label _failure;
  Gtk::Box _listBox{Gtk::ORIENTATION_VERTICAL};
  Gtk::ScrolledWindow _chipScroller;
  Gtk::Box _chips{Gtk::ORIENTATION_HORIZONTAL, 8};
  std::map<std::string, Gtk::ToggleButton*> _chipById;
  Gtk::ListBox _rows;
  bool _syncingChips = false;
  std::shared_ptr<StreamDownloadsState> _downloads;
  sigc::connection _downloadStarted, _downloadMessage;
};

}  // namespace korvel
