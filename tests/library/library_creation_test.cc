// Listing catalogs as folders and creating libraries from them, against the PocketBase and add-on
// stand-ins.
#include "app/features/connection/types/internal_manifest_item_config.h"
#include "app/features/library/auto_import_state.h"
#include "app/features/library/capitalize.h"
#include "app/features/library/create_new_library_state.h"
#include "app/features/library/folder_item.h"
#include "app/features/library/library_writer.h"
#include "tests/connections/connections_fixture.h"

using namespace korvel;
using namespace korvel::testing;

namespace {

// Table of input and expected output. Characters after the first are lowered, so "TV" becomes
// "Tv". The accented rows fail if case is changed byte by byte, since É and é take two bytes each
// in UTF-8. Empty input gives empty output, and the input is printed on failure to name the row.
TEST(Capitalize, FirstCharacterUpperRestLowerByCharacter) {
  struct Case {
    const char *in, *out;
  } cases[] = {{"", ""},        {"movie", "Movie"}, {"TV", "Tv"},          {"m", "M"},
               {"élan", "Élan"}, {"ÉCOLE", "École"}, {"series 2", "Series 2"}};
  for (const auto& c : cases) EXPECT_EQ(capitalize(c.in), c.out) << c.in;
}

// A catalog without a name puts the add-on's name first ("Cinemeta - Movie"), while a named one
// puts the type first ("Movie - Popular"). A name of two spaces still counts as a name for the
// title, hence "Movie -   ", but is left out of the stored entry's title, which is then just
// "movie".
TEST(FolderItems, TitleIdAndStoredEntry) {
  StremioManifest manifest;
  manifest.name = "Cinemeta";
  struct Case {
    std::optional<std::string> name;
    std::string title, entryTitle;
  } cases[] = {
      {std::nullopt, "Cinemeta - Movie", "movie"},
      {std::string("Popular"), "Movie - Popular", "movie Popular"},
      {std::string("  "), "Movie -   ", "movie"},
  };
  for (const auto& c : cases) {
    StremioManifestCatalog catalog{"top", "movie", std::nullopt, c.name};
    FolderItem f = FolderItem::from(manifest, catalog, "http://a/manifest.json");
    EXPECT_EQ(f.title, c.title);
    EXPECT_EQ(f.id, "movie-top");
    // Parsed as OrderedJson because the key check below covers order as well as presence. The
    // expected list is not alphabetical, so a JSON type that sorts its keys would fail it.
    OrderedJson entry = OrderedJson::parse(f.config);
    std::vector<std::string> keys;
    for (auto it = entry.begin(); it != entry.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"type", "id", "title", "addon", "item"}));
    EXPECT_EQ(entry["title"], c.entryTitle);
    EXPECT_EQ(entry["id"], "movie-top");
    EXPECT_EQ(entry["addon"], "http://a/manifest.json");
    // The inner item keeps the catalog's bare id, "top", while the entry around it carries
    // "movie-top". Reading the config back must yield the inner one.
    EXPECT_EQ(entry["item"]["id"], "top");
    // What the add-on client reads back from a library's config.
    auto read = InternalManifestItemConfig::fromText(f.config);
    EXPECT_EQ(read.item.id, "top");
  }
}

struct Folders : SignedIn {
  peers::AddonStandIn one, two;

  // Each call builds a new StremioService, so whatever one listing leaves for the next has to live
  // outside the service object. A failed listing reaches the caller as an exception through
  // blockOn.
  std::vector<FolderItem> foldersOf(const std::vector<std::string>& addons, std::string connectionId = "") {
    StremioService service(json{{"addons", addons}}.dump(), connectionId, pb, http);
    return blockOn(service.getFolders());
  }
  static std::vector<std::string> titles(const std::vector<FolderItem>& folders) {
    std::vector<std::string> out;
    for (const auto& f : folders) out.push_back(f.title);
    return out;
  }
};

// The streams-only add-on is passed first and adds nothing, so folder 0 must come from the second
// address in the list. The folder titles also show both naming forms, with and without a catalog
// name.
TEST_F(Folders, EveryCatalogOfAddonsThatServeCatalogsInOrder) {
  one.setManifest(variants::catalogOnly("a", "Alpha"));
  // Streams only, but it lists a catalog: still no folder from it.
  json streams = variants::streamOnly("b", "Beta");
  streams["catalogs"] = variants::sharedCatalog("Hidden");
  two.setManifest(streams);
  auto folders = foldersOf({two.manifestUrl(), one.manifestUrl()});
  EXPECT_EQ(titles(folders), (std::vector<std::string>{"Movie - Popular", "Alpha - Series"}));
  EXPECT_EQ(folders[0].addon, one.manifestUrl());

  // Manifests read once stay: a second listing asks the add-ons nothing.
  one.clearRequests();
  // The request log was cleared after the first listing, so a count of zero here means this new
  // service object found the manifest already read.
  foldersOf({one.manifestUrl()});
  EXPECT_EQ(one.count("/manifest.json"), 0u);
}

// One bad add-on makes the whole listing throw, even though the other one answers; no partial list
// comes back.
TEST_F(Folders, OneUnreadableAddonFailsTheListingAndIsNotKept) {
  one.setManifest(variants::catalogOnly());
  two.reply("/manifest.json", peers::Reply{404, "{}"});
  EXPECT_ANY_THROW(foldersOf({one.manifestUrl(), two.manifestUrl()}));
  // The same address now answers properly. Had the 404 been remembered, the next listing would
  // fail again instead of giving Beta's two folders.
  two.setManifest(variants::catalogOnly("b", "Beta"));
  EXPECT_EQ(foldersOf({two.manifestUrl()}).size(), 2u) << "a failed manifest is fetched again";
}

// The record names only the second add-on while the call passes only the first, so the title shows
// which list was used. Both catalogs come out with their add-on's name in the title, which is what
// tells them apart.
TEST_F(Folders, TheStoredConnectionsAddonsWinOverTheGivenOnes) {
  one.setManifest(variants::catalogOnly("a", "Alpha", variants::sharedCatalog("")));
  two.setManifest(variants::catalogOnly("b", "Beta", variants::sharedCatalog("")));
  json record = addConnection({two.manifestUrl()});
  EXPECT_EQ(titles(foldersOf({one.manifestUrl()}, record["id"])), (std::vector<std::string>{"Beta - Movie"}));
  // An unreadable record leaves the given list in place.
  EXPECT_EQ(titles(foldersOf({one.manifestUrl()}, "missingmissing1")), (std::vector<std::string>{"Alpha - Movie"}));
}

// Both folders have the same id, so selection has to go by key(), which differs between them.
// Selecting by id would turn both on at once.
TEST_F(Folders, SameCatalogIdInTwoAddonsAreTwoChoicesAndSearchIgnoresCase) {
  one.setManifest(variants::catalogOnly("a", "Alpha", variants::sharedCatalog()));
  two.setManifest(variants::catalogOnly("b", "Beta", variants::sharedCatalog()));
  FolderSelection selection;
  selection.setFolders(foldersOf({one.manifestUrl(), two.manifestUrl()}));
  ASSERT_EQ(selection.folders().size(), 2u);
  EXPECT_EQ(selection.folders()[0].id, selection.folders()[1].id) << "stored ids keep their form";
  // The second folder is toggled first and the first one afterwards. The selected list must then
  // start with the second add-on's folder, which listing order would not give.
  selection.toggle(selection.folders()[1].key());
  EXPECT_FALSE(selection.isSelected(selection.folders()[0].key()));
  EXPECT_TRUE(selection.isSelected(selection.folders()[1].key()));
  selection.toggle(selection.folders()[0].key());
  ASSERT_EQ(selection.selected().size(), 2u);
  EXPECT_EQ(selection.selected()[0].addon, two.manifestUrl()) << "kept in the order chosen";
  EXPECT_EQ(selection.matching("MOV").size(), 2u);
  EXPECT_EQ(selection.matching("pop").size(), 2u);
  EXPECT_TRUE(selection.matching("series").empty());
}

// Signed-in fixture with one add-on of three catalogs and a stored connection pointing at it. Two
// catalogs share the id "top" and differ only in type, so a test that toggles all three needs keys
// that keep them apart.
struct Import : SignedIn {
  peers::AddonStandIn addon;
  json record;
  void SetUp() override {
    SignedIn::SetUp();
    addon.setManifest(variants::catalogOnly(
        "a", "Alpha",
        json::array({{{"type", "movie"}, {"id", "top"}, {"name", "Popular"}},
                     {{"type", "series"}, {"id", "top"}, {"name", "Popular"}},
                     {{"type", "movie"}, {"id", "new"}, {"name", "New"}}})));
    record = addConnection({addon.manifestUrl()});
    // Requests made while setting up are dropped, so the counts in the tests cover only what the
    // code under test sends.
    server.clearRequests();
  }
  // False has two causes: the wait ran out while still Loading, or loading ended in another
  // status. A test that expects failure therefore has to check the error text as well.
  bool loaded(FolderListing& l) {
    return pumpUntil([&] { return l.status() != FolderListing::Status::Loading; }) &&
           l.status() == FolderListing::Status::Loaded;
  }
};

// Three folders are chosen and the second create is refused. The run must go on past it, giving "2
// failed 1" in a single message and storing the first and third libraries.
TEST_F(Import, CreatesOneLibraryPerChosenFolderOneAfterAnotherAndCountsFailures) {
  AutoImportState state(listed(record), pb, http);
  ASSERT_TRUE(loaded(state.folders()));
  std::vector<std::string> messages;
  int imported = 0;
  state.signalMessage().connect([&](std::string m) { messages.push_back(m); });
  state.signalImported().connect([&] { ++imported; });
  for (const auto& f : state.folders().selection().folders()) state.folders().toggle(f.key());
  server.addRule({"POST", "library", 2, 400});
  // Held, so a second press lands while the first run is out.
  server.addRule({"POST", "library", 1, 0, false, 200});
  auto run = state.import();
  spawn(std::move(run));
  // Checked before anything is pumped: the state must be marked as importing by the time spawn
  // returns, or a quick second press would get through.
  EXPECT_TRUE(state.importing());
  EXPECT_FALSE(state.canImport());
  spawn(state.import());
  ASSERT_TRUE(pumpUntil([&] { return imported > 0; }));
  // The condition is never true, so this pumps for the whole interval and gives a wrongly started
  // second run time to show up in the counts below.
  pumpUntil([] { return false; }, 100);
  EXPECT_EQ(imported, 1) << "the second press started nothing";
  EXPECT_EQ(requestsTo("POST", "library").size(), 3u);
  EXPECT_EQ(messages, (std::vector<std::string>{"Imported Libraries 2 failed 1"}));
  EXPECT_FALSE(state.importing());

  auto stored = server.records("library");
  ASSERT_EQ(stored.size(), 2u);
  std::vector<std::string> titles;
  for (const auto& l : stored) titles.push_back(l["title"]);
  EXPECT_EQ(titles, (std::vector<std::string>{"Movie - Popular", "Movie - New"}));
  const json& first = stored[0];
  EXPECT_EQ(first["icon"], kImportedLibraryIcon);
  EXPECT_EQ(first["types"], json::array({"video"}));
  EXPECT_EQ(first["connection"], record["id"]);
  EXPECT_EQ(first["user"], userId());
  // Each library's config is an array holding the folder's stored entry unchanged. The selection
  // is read after the run, so it must outlive the import.
  EXPECT_EQ(first["config"], json::array({state.folders().selection().selected()[0].config}));
  EXPECT_EQ(first["order"], 0) << "the import writes no order of its own";
}

TEST_F(Import, ConnectionsThatCannotBeListedSayWhyInsteadOfLoadingForever) {
  struct Case {
    Connection connection;
    std::string error;
  } cases[] = {
      {Connection{"c1", "T", "telegram", json("{}")}, "Connection is not supported"},
      {Connection{"c1", "T", "stremio_addons", json()}, "The connection has no configuration"},
  };
  // No pumping happens here: an unsupported type or a missing configuration must set Failed and
  // the error inside the constructor.
  for (auto& c : cases) {
    AutoImportState state(c.connection, pb, http);
    EXPECT_EQ(state.folders().status(), FolderListing::Status::Failed);
    EXPECT_EQ(state.folders().error(), c.error);
    EXPECT_FALSE(state.canImport());
  }
  // Folders that fail to load end the spinner as well.
  addon.reply("/manifest.json", peers::Reply{500, "{}"});
  // Manifests already read are kept across service objects, so without this the listing could be
  // answered from the cache and the 500 reply would not be reached.
  StremioService::_cache().clear();
  AutoImportState state(listed(record), pb, http);
  EXPECT_FALSE(loaded(state.folders()));
  EXPECT_EQ(state.folders().error(), "Failed to fetch addon manifest");
}

// Checks stop at the first problem. With nothing chosen only the type message appears; with types
// but no folder only the folder message appears; neither attempt sends a request.
TEST_F(Import, TheLibraryFormChecksInOrderThenCreatesWithTheChosenValues) {
  CreateNewLibraryState state(listed(record), pb, http);
  ASSERT_TRUE(loaded(state.folders()));
  std::vector<std::string> messages;
  int created = 0;
  state.signalMessage().connect([&](std::string m) { messages.push_back(m); });
  state.signalCreated().connect([&] { ++created; });

  blockOn(state.save("Films"));
  state.toggleType("Video");
  state.toggleType("Document");
  blockOn(state.save("Films"));
  EXPECT_EQ(messages, (std::vector<std::string>{"Select at-least one type", "Folder is required"}));
  EXPECT_TRUE(requestsTo("POST", "library").empty());

  const auto& folders = state.folders().selection().folders();
  // Folder 2 is toggled before folder 0, and the request's config array must follow that order,
  // not the listing's.
  state.folders().toggle(folders[2].key());
  state.folders().toggle(folders[0].key());
  // The icon goes out as a decimal string: 0xe02c is 57344 + 44, so the body holds "57388".
  state.setIcon(0xe02c);
  messages.clear();
  server.addRule({"POST", "library", 1, 0, false, 150});
  spawn(state.save("Films"));
  EXPECT_TRUE(state.busy());
  // This press must return without a message or a request, as the single message and the single
  // POST below confirm.
  spawn(state.save("Films"));  // a second press while the first is out
  ASSERT_TRUE(pumpUntil([&] { return created > 0; }));
  EXPECT_EQ(messages, (std::vector<std::string>{"Library \"Films\" created"}));
  ASSERT_EQ(requestsTo("POST", "library").size(), 1u);
  json body = json::parse(requestsTo("POST", "library")[0].body);
  EXPECT_EQ(body["title"], "Films");
  EXPECT_EQ(body["icon"], "57388");
  EXPECT_EQ(body["types"], json::array({"video", "document"}));
  EXPECT_EQ(body["config"], json::array({folders[2].config, folders[0].config}));
  EXPECT_EQ(body["connection"], record["id"]);
  EXPECT_EQ(body["user"], userId());
  // Last among the user's libraries: one past the largest order of the others.
  int64_t largest = -1;
  // The new library is already stored by now, so it is skipped by title. Starting from -1 makes
  // the expected order 0 when no other library has a number.
  for (const auto& r : server.records("library"))
    if (r["title"] != "Films" && r["order"].is_number()) largest = std::max<int64_t>(largest, r["order"].get<int64_t>());
  EXPECT_EQ(body["order"], largest + 1);

  // The backend's own words come back after "Error ".
  messages.clear();
  server.addRule({"POST", "library", 0, 400});
  // This save gets past both checks to the backend, so the chosen types and folders must survive
  // the earlier successful create. The created signal must not fire for a refusal, which leaves
  // the count at 1.
  blockOn(state.save("Films"));
  EXPECT_EQ(messages, (std::vector<std::string>{"Error Failed to process the request."}));
  EXPECT_EQ(created, 1);
}

// Without a signed-in user there is no owner to write into the record, so the call throws before
// any request goes out.
TEST_F(Import, NothingIsSentForNobody) {
  pb.authStore().clear();
  EXPECT_THROW(blockOn(createLibraryRecord(pb, NewLibrary{"T", "1", {"video"}, {}, record["id"]})), std::runtime_error);
  EXPECT_TRUE(requestsTo("POST", "library").empty());
}

TEST(BackendFailureText, FieldMessageFirstThenTheReplysMessage) {
  // Wraps a reply in the exception pointer form that backendFailureText takes, as a 400 from the
  // client library.
  auto of = [](json response) {
    return backendFailureText(std::make_exception_ptr(ClientException("u", 400, std::move(response))));
  };
  EXPECT_EQ(of({{"message", "Failed to create record."},
                {"data", {{"title", {{"code", "validation_required"}, {"message", "Cannot be blank."}}}}}}),
            "Cannot be blank.");
  EXPECT_EQ(of({{"message", "Failed to create record."}, {"data", json::object()}}), "Failed to create record.");
  // An exception that is not a ClientException has no reply to read, so its own what() text is
  // used.
  EXPECT_EQ(backendFailureText(std::make_exception_ptr(std::runtime_error("boom"))), "boom");
}

}  // namespace
