#pragma once
// The item page's state: the cached item query and what the viewer shows from it.
#include <sigc++/sigc++.h>

#include <memory>
#include <optional>
#include <string>

#include "app/engine/base_connection_service.h"
#include "app/features/item/item_query.h"
#include "platform/core/alive.h"
#include "platform/core/cancel_scope.h"
#include "platform/state/query_client.h"

namespace korvel {

class StremioItemState {
 public:
  struct Input {
    std::string connection;
    std::string library;
    std::string type;
    std::string id;
    std::optional<std::string> hero;
    std::optional<Meta> handed;
    // The season tab to open on (a resumed series); none: the selector's own choice.
    std::optional<int64_t> season;
  };
  // The hero tag of a page opened without one; no card makes it.
  static constexpr const char* kNoHero = "korvel-item-without-hero";

  StremioItemState(Input input, ConnectionReader readConnection);
  ~StremioItemState();
  StremioItemState(const StremioItemState&) = delete;
  StremioItemState& operator=(const StremioItemState&) = delete;

  // Subscribes to the query (first shown); the kept result of an earlier visit shows at once.
  void start();

  const Input& input() const { return _input; }
  std::string heroTag() const { return _input.hero.value_or(kNoHero); }
  std::string queryKey() const;

  // The failure's text once the query failed.
  const std::optional<std::string>& error() const { return _error; }
  const std::optional<Meta>& resultItem() const { return _result; }
  // Shown over an item the add-ons could not be asked for: who failed and why.
  const std::optional<std::string>& notice() const { return _notice; }
  // Asks the add-ons again.
  void retry();
  // The result item when there is one, else the handed item.
  const std::optional<Meta>& itemShown() const { return _result ? _result : _input.handed; }
  bool isLoading() const { return !_result; }
  // Built from the result's connection; absent while the query runs.
  const std::shared_ptr<BaseConnectionService>& service() const { return _service; }
  // A series whose loaded item lists videos.
  bool showsSeasonSelector() const;
  // "Play" does nothing for a series until its episodes are known.
  bool playOpensStreams() const;

  sigc::signal<void()>& signalChanged() { return _changed; }

 private:
  void apply(const AsyncValue<ConnectionRaw>& value);

  Input _input;
  ConnectionReader _readConnection;
  std::shared_ptr<Query<ConnectionRaw>> _query;
  Query<ConnectionRaw>::Subscription _subscription;
  std::shared_ptr<CancelScope> _loadScope;  // shared with other pages of the same key
  std::optional<Meta> _result;
  std::optional<std::string> _error;
  std::optional<std::string> _notice;
  std::optional<ConnectionResponse> _serviceFor;
  std::shared_ptr<BaseConnectionService> _service;
  sigc::signal<void()> _changed;
  Alive _alive;
  CancelScope _scope;
};

}  // namespace korvel
