#pragma once
// The state of the home tab (also embedded in the search tab): the libraries to show, read
// through the home query, and the search text applied to their rows. No GTK.
#include <sigc++/sigc++.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/library.h"
#include "app/features/connection/types/connection_filter.h"
#include "app/features/library_list/library_source.h"
#include "platform/state/query_client.h"

namespace korvel {

class HomeState {
 public:
  HomeState(std::shared_ptr<LibrarySource> source, std::optional<std::string> search,
            std::optional<LibraryRecordResponse> libraries, QueryClient& queries = QueryClient::instance());
  ~HomeState();

  // Another search text or other libraries: the query is looked up again by its key.
  void setInputs(std::optional<std::string> search, std::optional<LibraryRecordResponse> libraries);

  const AsyncValue<LibraryRecordResponse>& value() const { return _value; }
  // The failure's text, or "Failed to load libraries" when it has none.
  std::string failureText() const;
  // Reads the libraries again (after the first frame, pull to refresh, "Try Again", the wizard
  // done). A read already under way counts.
  void reload();

  const std::optional<std::string>& search() const { return _search; }
  std::vector<ConnectionFilterItem> filterItems() const;
  std::string key() const;

  sigc::signal<void()>& signalChanged() { return _changed; }

 private:
  void lookUp();

  std::shared_ptr<LibrarySource> _source;
  std::optional<std::string> _search;
  std::optional<LibraryRecordResponse> _given;
  QueryClient& _queries;
  std::shared_ptr<Query<LibraryRecordResponse>> _query;
  Query<LibraryRecordResponse>::Subscription _sub;
  AsyncValue<LibraryRecordResponse> _value;
  sigc::signal<void()> _changed;
};

}  // namespace korvel
