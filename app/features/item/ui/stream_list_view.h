#pragma once
// The streams of one item, listed as the add-ons answer, narrowed to one add-on by a row of chips.
// A chosen stream opens in the document viewer above the sheet, or, inside the player, closes the
// sheet handing its source back.
#include <gtkmm.h>

#include <map>
#include <memory>

#include "app/features/downloads/stream_downloads_state.h"
#include "app/features/item/stream_list_state.h"
#include "app/features/item/ui/stream_row.h"
#include "platform/widgets/virtual_list.h"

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
  // The rows on screen now, in order (rows exist only for what is in view).
  std::vector<StreamRow*> shownRows();
  // How many streams the filter lets through.
  size_t shownCount() const { return _shown.size(); }
  // Row widgets that exist (in view, in the margin, or kept for reuse).
  size_t liveRows() const { return _rows.liveCells(); }
  VirtualList& rowList() { return _rows; }
  Gtk::ToggleButton* chip(const std::string& addonTitle);
  // The closing line naming how many add-ons did not answer; it opens their reasons.
  Gtk::Expander& failures() { return _failures; }
  Gtk::Label& failureReasons() { return _failureReasons; }
  void open(const StreamList& entry);

 private:
  void onAppended(size_t from);
  void onAddons();
  void onPhase();
  void onSelection();
  void refilter();
  void onFailures();

  std::unique_ptr<StreamListState> _state;
  bool _returnSource;
  Gtk::Stack _stack;
  Gtk::Spinner _spinner;
  Gtk::Label _empty;
  Gtk::Label _failure;
  Gtk::Expander _failures;
  Gtk::Label _failureReasons;
  Gtk::Box _listBox{Gtk::ORIENTATION_VERTICAL};
  Gtk::ScrolledWindow _chipScroller;
  Gtk::Box _chips{Gtk::ORIENTATION_HORIZONTAL, 8};
  std::map<std::string, Gtk::ToggleButton*> _chipById;
  // Only the rows in view are widgets: a thousand streams would otherwise be measured and laid
  // out again on every frame while they arrive.
  VirtualList _rows;
  std::vector<size_t> _shown;  // indices into the state's streams that the filter lets through
  bool _syncingChips = false;
  bool _firstFocused = false;  // the first stream took the focus once; later answers leave it
  void focusFirstRow();
  std::shared_ptr<StreamDownloadsState> _downloads;
  std::string _itemName;
  sigc::connection _downloadStarted, _downloadMessage, _focusIdle;
};

}  // namespace korvel
