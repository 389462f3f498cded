/*
 * Turns watch history rows into cards to resume. reload() cancels the load under way and spawns a
 * new one, which reads the rows, drops repeated ids and finds each row's item in _resolved or
 * through the connections of the user's libraries. The finished list replaces _cards, then the
 * change signal fires. A load suspends at its awaits, so it checks its Alive watch and its token
 * before it writes to members.
 */
#include "app/features/library_list/continue_watching_state.h"

#include <map>
#include <set>

#include "app/features/connection/types/internal_manifest_item_config.h"
#include "platform/core/log.h"

namespace korvel {

namespace {
struct Candidate {
  const LibraryRecord* library;
  std::shared_ptr<BaseConnectionService> service;
  std::vector<std::string> types;  // the content types its catalogs list, in order
};

// An unreadable config gives an empty list, which makes load() skip that library and carry on with
// the others.
std::vector<std::string> catalogTypes(const LibraryRecord& library) {
  std::vector<std::string> types;
  try {
    for (const auto& entry : readLibraryCatalogEntries(library.config))
      if (!entry.item.type.empty() && std::find(types.begin(), types.end(), entry.item.type) == types.end())
        types.push_back(entry.item.type);
  } catch (const std::exception& e) {
    log(std::string("Continue watching: unreadable library config: ") + e.what());
  }
  return types;
}
}  // namespace

ContinueWatchingState::ContinueWatchingState(std::shared_ptr<LibrarySource> source, RowReader rows)
    : _source(std::move(source)), _rows(std::move(rows)) {}

ContinueWatchingState::~ContinueWatchingState() { _scope.cancel(); }

void ContinueWatchingState::reload() {
  if (_load) _load->cancel();
  // The spawned load holds its own reference to this scope, so a later reload can replace _load
  // while the older coroutine winds down.
  _load = std::make_shared<CancelScope>(_scope.token());
  spawn(load(_load));
}

Task<void> ContinueWatchingState::load(std::shared_ptr<CancelScope> scope) {
  auto alive = _alive.watch();
  auto token = scope->token();
  std::vector<ContinueWatchingCard> cards;
  std::map<std::string, ContinueWatchingCard> resolved;
  try {
    // Asks for up to 20 * 4 = 80 rows, since several episodes of one series collapse into a single
    // card.
    auto rows = co_await _rows(kMinProgress, kMaxProgress, kMaxCards * 4);
    if (!alive || token.cancelled()) co_return;
    std::vector<WatchHistoryTableData> newest;
    std::set<std::string> seenRows;
    for (auto& row : rows)
      if (seenRows.insert(row.originalId).second) newest.push_back(std::move(row));
    std::set<std::string> seenItems;  // one card per item: its newest episode's row
    // Rows read before keep their item: a reload after playback asks the add-ons only for what
    // is new, and the row's progress moves at once.
    bool allKnown = true;
    // One unknown row sends the whole list down the longer path below, where known rows are still
    // reused.
    for (const auto& row : newest) allKnown = allKnown && _resolved.count(row.originalId);
    if (allKnown) {
      for (const auto& row : newest) {
        if (int(cards.size()) >= kMaxCards) break;
        ContinueWatchingCard card = _resolved.at(row.originalId);
        card.season = row.season;
        card.progress = row.progress;
        if (seenItems.insert(card.item.id).second) cards.push_back(std::move(card));
      }
      newest.clear();
    }
    if (!newest.empty()) {
      auto libraries = co_await _source->getLibraries();
      if (!alive || token.cancelled()) co_return;
      std::map<std::string, std::shared_ptr<BaseConnectionService>> services;
      std::vector<Candidate> candidates;
      for (const auto& library : libraries.data) {
        auto types = catalogTypes(library);
        if (types.empty()) continue;
        // One service per connection, shared by its libraries. The reference survives the await
        // because std::map keeps its nodes in place. A failed attempt leaves null here, so the
        // next library of that connection tries again.
        auto& service = services[library.connection];
        if (!service) {
          try {
            service = _source->connectionById(co_await _source->connectionByIdRaw(library.connection), token);
          } catch (const std::exception& e) {
            log(std::string("Continue watching: connection unavailable: ") + e.what());
          }
          if (!alive || token.cancelled()) co_return;
        }
        if (service) candidates.push_back({&library, service, std::move(types)});
      }
      for (const auto& row : newest) {
        if (int(cards.size()) >= kMaxCards) break;
        // A movie's row holds its item id; an episode's holds the video id, "<item>:<season>:<episode>".
        std::vector<std::string> ids{row.originalId};
        // "tt7:1:3" gives the ids "tt7:1:3" and then "tt7"; a leading colon adds no second, empty
        // id.
        if (auto colon = row.originalId.find(':'); colon != std::string::npos && colon > 0)
          ids.push_back(row.originalId.substr(0, colon));
        std::optional<ContinueWatchingCard> card;
        if (auto known = _resolved.find(row.originalId); known != _resolved.end()) {
          bool stillThere = false;  // its library may have gone
          for (const auto& c : candidates) stillThere = stillThere || c.library->id == known->second.library;
          if (stillThere) {
            card = known->second;
            card->season = row.season;
            card->progress = row.progress;
          }
        }
        // The full id is tried in every candidate library before the shortened one; the first hit
        // wins and the breaks leave all three loops.
        for (const auto& id : ids) {
          if (card) break;
          for (const auto& c : candidates) {
            for (const auto& type : c.types) {
              std::optional<Meta> meta;
              try {
                meta = co_await c.service->getItemById(Meta(id, type));
              } catch (const std::exception&) {
                // This library cannot read it; another may.
              }
              if (!alive || token.cancelled()) co_return;
              if (meta) {
                card = ContinueWatchingCard{std::move(*meta), c.library->connection, c.library->id, row.season, row.progress};
                break;
              }
            }
            if (card) break;
          }
          if (card) break;
        }
        // Remembered even when the item already has a card, so an older episode's row counts as
        // known at the next reload.
        if (card) resolved.insert_or_assign(row.originalId, *card);
        // An item no library serves any more is left out rather than shown blank.
        if (card && seenItems.insert(card->item.id).second) cards.push_back(std::move(*card));
      }
    }
  } catch (const std::exception& e) {
    if (!alive || token.cancelled()) co_return;
    log(std::string("Continue watching: ") + e.what());
  }
  if (!alive || token.cancelled()) co_return;
  // Empty on the all-known path, which leaves _resolved as it was; otherwise rows this load did
  // not resolve drop out. After an exception, _cards still takes what was gathered before it.
  if (!resolved.empty()) _resolved = std::move(resolved);
  _cards = std::move(cards);
  _loaded = true;
  _changed.emit();
}

}  // namespace korvel
