#pragma once
// The home tab: a titled row of poster cards per library, each with "Show more"; "Loading" before
// the first answer; a failure view with "Try Again"; the getting-started flow when there is no
// library. Pulling down past the top reads the libraries again. The search tab embeds it with its
// query text and the libraries that support search.
// A library's row is built, and its catalog read, once it comes within a screen of the view; its
// title line a few screens earlier; until then a section holds only its place. Rows in view are
// built first, those a screen ahead right after, so the tab costs what it shows whatever the
// number of libraries.
#include <gtkmm.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/features/library_list/home_state.h"
#include "app/features/library_list/library_source.h"
#include "app/pages/window_width.h"
#include "platform/image/image_loader.h"
#include "platform/router/page.h"

namespace korvel {

class ContinueWatchingRow;

class GettingStartedScreen;
class RenderLibraryList;

class HomeTabPage : public Page {
 public:
  HomeTabPage(std::shared_ptr<LibrarySource> source, std::optional<std::string> search = std::nullopt,
              bool hideAppBar = false, std::optional<LibraryRecordResponse> libraries = std::nullopt,
              ImageLoader& images = ImageLoader::shared());
  ~HomeTabPage() override;

  // The search tab's new query text or libraries.
  void setInputs(std::optional<std::string> search, std::optional<LibraryRecordResponse> libraries);

  HomeState& state() { return *_state; }
  // The section of a library, or null (also while it is not built yet).
  RenderLibraryList* listOf(const std::string& libraryId);
  // Libraries whose sections are built, in their order.
  std::vector<std::string> builtSections() const;
  Gtk::ScrolledWindow& scroller() { return _scroller; }
  // "Nothing found for "{query}"" while every library has answered a search with nothing.
  Gtk::Label& nothingFound() { return _nothingFound; }
  // The "Continue watching" row, or null inside the search tab.
  ContinueWatchingRow* continueWatching() { return _continue.get(); }
  // The wizard shown while the user has no library, or null.
  GettingStartedScreen* gettingStarted();

 private:
  struct Section;
  void refresh();
  void applyTitleBar();
  void showLibraries(const LibraryRecordResponse& libraries);
  void buildHeader(Section& section);
  void buildSection(Section& section);
  // Builds the sections in view now, and those up to a screen further in an idle turn.
  void buildInView(bool aheadToo);
  void scheduleBuild();
  int placeHeight() const;
  void openShowMore(const LibraryRecord& library);
  // Searching: a library with no match is left out, and when every one has answered with none
  // the page says so.
  void applySearchResults();

  std::shared_ptr<LibrarySource> _source;
  bool _hideAppBar;
  ImageLoader& _images;
  std::unique_ptr<HomeState> _state;
  std::unique_ptr<ContinueWatchingRow> _continue;  // home only, not inside search

  Gtk::Box _titleBar{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label _title{"Korvel"};
  Gtk::Stack _stack;
  Gtk::Label _loading{"Loading"};
  Gtk::Box _failure{Gtk::ORIENTATION_VERTICAL, 12};
  Gtk::Label _failureText;
  Gtk::Button _tryAgain;
  Gtk::ScrolledWindow _scroller;
  Gtk::Box _sections{Gtk::ORIENTATION_VERTICAL};
  Gtk::Label _nothingFound;
  Gtk::Box _gettingStarted{Gtk::ORIENTATION_VERTICAL};
  std::unique_ptr<Gtk::Widget> _wizard;
  std::vector<std::unique_ptr<Section>> _shown;
  std::unique_ptr<WindowWidthWatch> _widthWatch;
  int _width = 0;
  bool _mappedOnce = false;
  int _builtHeight = 0;  // a built section's height, the place an unbuilt one holds
  sigc::connection _changed, _firstFrame, _reloadIdle, _librariesChanged, _buildIdle, _aheadIdle;
};

}  // namespace korvel
