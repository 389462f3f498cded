// Step 1 of the wizard without its screen: address rules, the add-on checks against add-on
// stand-ins, and the saved record on the PocketBase stand-in.
#include "app/features/getting_started/create_connection_state.h"
#include "tests/connections/connections_fixture.h"

using namespace korvel;
using namespace korvel::testing;

namespace {

TEST(AddressRules, OnlyHttpAndHttpsAddressesPass) {
  struct Case {
    const char* text;
    std::optional<std::string> problem;
  } cases[] = {
      {"", std::nullopt},
      {"https://v3-cinemeta.strem.io/manifest.json", std::nullopt},
      {"HTTP://127.0.0.1:8000/manifest.json", std::nullopt},
      {"ftp://host/manifest.json", "Please enter a valid HTTP/HTTPS URL"},
      {"stremio://host/manifest.json", "Please enter a valid HTTP/HTTPS URL"},
      {"host/manifest.json", "Please enter a valid HTTP/HTTPS URL"},
      {"http://", "Please enter a valid URL"},
      {"http://exa mple.com/", "Please enter a valid URL"},
  };
  for (const auto& c : cases) EXPECT_EQ(addressProblem(c.text), c.problem) << c.text;
}

TEST(AddressRules, OnlyALeadingStremioSchemeIsRewritten) {
  EXPECT_EQ(rewriteStremioScheme("stremio://host/manifest.json"), "https://host/manifest.json");
  EXPECT_EQ(rewriteStremioScheme("https://host/stremio://x/manifest.json"), "https://host/stremio://x/manifest.json");
  // The leading space moves the scheme away from the start, so the text stays as it is: nothing is
  // trimmed first.
  EXPECT_EQ(rewriteStremioScheme(" stremio://host/"), " stremio://host/");
}

struct Step : SignedIn {
  peers::AddonStandIn catalogs, streams;
  std::unique_ptr<CreateConnectionState> state;
  std::vector<std::string> messages;

  void SetUp() override {
    SignedIn::SetUp();
    // One manifest has a logo and the other only an icon, so a test can tell which of the two an
    // entry took.
    catalogs.setManifest(variants::withLogo(variants::catalogOnly(), "http://logo/a.png"));
    streams.setManifest(variants::withIconOnly(variants::streamOnly(), "http://logo/b.png"));
  }
  CreateConnectionState& started(unsigned timeoutMs = 20000) {
    state = std::make_unique<CreateConnectionState>(pb, http, timeoutMs);
    // Connected before start(), so no message sent from then on is missed.
    state->signalMessage().connect([this](std::string m) { messages.push_back(m); });
    state->start();
    EXPECT_TRUE(pumpUntil([&] { return !state->loadingExisting(); }));
    return *state;
  }
  // True when the add-on became an entry. It uses the current state, so started() or a state built
  // by hand must come first.
  bool add(const std::string& address) { return blockOn(state->addAddon(address)); }
  std::vector<std::string> urls() {
    std::vector<std::string> out;
    for (const auto& e : state->entries()) out.push_back(e.url);
    return out;
  }
};

TEST_F(Step, AnAddedAddonCarriesItsManifestsNameIconAndResourceKinds) {
  auto& s = started();
  EXPECT_FALSE(s.canSave());
  ASSERT_TRUE(add(catalogs.manifestUrl()));
  ASSERT_TRUE(add(streams.manifestUrl()));
  ASSERT_EQ(s.entries().size(), 2u);
  EXPECT_EQ(s.entries()[0].name, "Catalogs");
  EXPECT_EQ(s.entries()[0].icon, "http://logo/a.png") << "the logo before the icon";
  EXPECT_EQ(s.entries()[1].icon, "http://logo/b.png");
  EXPECT_EQ(s.entries()[0].types, (std::vector<std::string>{"catalog"}));
  EXPECT_EQ(s.entries()[1].types, (std::vector<std::string>{"stream"}));
  EXPECT_TRUE(s.error().empty());
  EXPECT_TRUE(s.canSave());
  // The second entry moves up to index 0 after the first removal, so the same call removes both.
  s.remove(0);
  s.remove(0);
  EXPECT_FALSE(s.canSave()) << "removing the last add-on disables saving again";
}

TEST_F(Step, FailuresShowWhyAndAddNothing) {
  // A short limit lets the address that does not answer fail quickly. 300 ms is 0 in whole
  // seconds, which is why the expected message says "within 0 seconds".
  auto& s = started(300);
  peers::AddonStandIn broken;
  json noId = variants::full();
  noId.erase("id");
  broken.replyJson("/no-id/manifest.json", noId);
  broken.replyJson("/no-resources/manifest.json", json{{"id", "x"}, {"name", "X"}});
  broken.reply("/text/manifest.json", peers::Reply{200, "not json", "text/plain"});
  broken.reply("/never/manifest.json", peers::Reply{200, "{}", "application/json", variants::kNeverMs});
  // This entry is needed for the duplicate case, and it is the one entry that must remain after
  // each failure.
  ASSERT_TRUE(add(catalogs.manifestUrl()));
  struct Case {
    std::string address, error;
  } cases[] = {
      {broken.baseUrl() + "/missing/manifest.json", "Invalid addon URL: Failed to fetch addon manifest"},
      {catalogs.manifestUrl(), "Invalid addon URL: Addon already added to the list"},
      {broken.baseUrl() + "/no-id/manifest.json", "Invalid addon URL: \"id\": missing"},
      {broken.baseUrl() + "/no-resources/manifest.json", "Invalid addon URL: \"resources\": missing"},
      {broken.baseUrl() + "/never/manifest.json", "Invalid addon URL: No answer within 0 seconds"},
      {"ftp://" + broken.baseUrl().substr(7) + "/x", "Invalid addon URL: Please enter a valid HTTP/HTTPS URL"},
      {"", "Invalid addon URL: Please enter a valid URL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_FALSE(add(c.address));
    // Compares only the beginning, since the message may go on with further detail.
    EXPECT_EQ(s.error().substr(0, c.error.size()), c.error) << s.error();
    EXPECT_EQ(s.entries().size(), 1u);
    // Each failure has to end the busy state, as the next case adds through the same state.
    EXPECT_FALSE(s.busy());
  }
  // The scheme is checked before anything is fetched.
  EXPECT_EQ(broken.count("/x"), 0u);
  // A body that is not JSON names the parser's complaint.
  EXPECT_FALSE(add(broken.baseUrl() + "/text/manifest.json"));
  EXPECT_NE(s.error().find("Invalid addon URL: "), std::string::npos);
  // The rest is the parser's own wording, so the test asks only that something follows the prefix.
  EXPECT_GT(s.error().size(), std::string("Invalid addon URL: ").size());
}

TEST_F(Step, AnAddonThatMustBeConfiguredFirstOffersItsConfigurationPage) {
  peers::AddonStandIn configurable;
  auto manifest = variants::streamOnly("org.needs.setup", "Needs Setup");
  manifest["behaviorHints"] = {{"configurable", true}, {"configurationRequired", true}};
  configurable.reply("/base/manifest.json", peers::Reply::json(manifest));
  auto& s = started();
  // The query is dropped and the last path segment replaced: "/base/manifest.json?x=1" leads to
  // "/base/configure".
  EXPECT_FALSE(add(configurable.baseUrl() + "/base/manifest.json?x=1"));
  EXPECT_TRUE(s.entries().empty());
  EXPECT_EQ(s.error(), "This add-on must be configured first");
  ASSERT_TRUE(s.configurePage());
  EXPECT_EQ(*s.configurePage(), configurable.baseUrl() + "/base/configure");
  // Hints of the wrong kind, or configurable alone, add it as any other.
  manifest["behaviorHints"] = {{"configurable", true}, {"configurationRequired", "yes"}};
  configurable.reply("/other/manifest.json", peers::Reply::json(manifest));
  EXPECT_TRUE(add(configurable.baseUrl() + "/other/manifest.json"));
  // The successful add also clears the page and the error left by the refused one.
  EXPECT_FALSE(s.configurePage());
  EXPECT_TRUE(s.error().empty());
}

TEST_F(Step, DraggingMovesAnEntryIntoTheGap) {
  auto& s = started();
  peers::AddonStandIn third;
  third.setManifest(variants::full());
  for (auto* a : {&catalogs, &streams, &third}) ASSERT_TRUE(add(a->manifestUrl()));
  const std::string a = catalogs.manifestUrl(), b = streams.manifestUrl(), c = third.manifestUrl();
  // One after another; `to` is the gap the entry is dropped into.
  struct Case {
    size_t from, to;
    std::vector<std::string> after;
  } cases[] = {{0, 3, {b, c, a}}, {2, 0, {a, b, c}}, {0, 2, {b, a, c}},
               {1, 1, {b, a, c}}, {1, 2, {b, a, c}}, {2, 1, {b, c, a}}};
  // Each case starts from the order the previous one left. Gaps are counted with the entry still
  // in place, so 0 to 3 lands at index 2, and for entry 1 the gaps 1 and 2 both leave it where it
  // is.
  for (const auto& k : cases) {
    s.move(k.from, k.to);
    EXPECT_EQ(urls(), k.after) << k.from << " -> " << k.to;
  }
}

TEST_F(Step, MissingKindsAreNamedForTheWarning) {
  auto& s = started();
  ASSERT_TRUE(add(catalogs.manifestUrl()));
  EXPECT_TRUE(s.missingResources().meta);
  EXPECT_TRUE(s.missingResources().stream);
  ASSERT_TRUE(add(streams.manifestUrl()));
  EXPECT_TRUE(s.missingResources().meta);
  EXPECT_FALSE(s.missingResources().stream);
  peers::AddonStandIn full;
  full.setManifest(variants::full());
  // Both earlier add-ons go, so the full one has to supply all the kinds by itself.
  s.remove(0);
  s.remove(0);
  ASSERT_TRUE(add(full.manifestUrl()));
  EXPECT_FALSE(s.missingResources().any());
}

TEST_F(Step, TheFirstSaveCreatesAndEveryLaterOneUpdatesTheSameRecord) {
  auto& s = started();
  // Streams go in before catalogs, so the saved config shows that the order of adding is kept.
  ASSERT_TRUE(add(streams.manifestUrl()));
  ASSERT_TRUE(add(catalogs.manifestUrl()));
  auto saved = blockOn(s.save("  My add-ons "));
  ASSERT_TRUE(saved);
  EXPECT_EQ(messages, (std::vector<std::string>{"Connection saved successfully"}));
  auto records = server.records("connection");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["title"], "  My add-ons ") << "the name is not trimmed";
  EXPECT_EQ(records[0]["type"], typeId);
  EXPECT_EQ(records[0]["user"], userId());
  EXPECT_EQ(records[0]["config"], json({{"addons", {streams.manifestUrl(), catalogs.manifestUrl()}}}));
  EXPECT_EQ(saved->id, records[0]["id"]);
  // The record stores the id of the type record, while the returned connection carries the type's
  // name.
  EXPECT_EQ(saved->type, "stremio_addons");
  EXPECT_EQ(json::parse(saved->config.get<std::string>()), records[0]["config"]);
  ASSERT_EQ(requestsTo("POST", "connection").size(), 1u);
  EXPECT_TRUE(json::parse(requestsTo("POST", "connection")[0].body)["config"].is_string()) << "sent as text";

  // Puts the catalogs first, so the second save changes both title and order. It must reach the
  // record the first save created, hence one PATCH and still one record.
  s.move(1, 0);
  ASSERT_TRUE(blockOn(s.save("Renamed")));
  records = server.records("connection");
  ASSERT_EQ(records.size(), 1u) << "updated, not duplicated";
  EXPECT_EQ(requestsTo("PATCH", "connection").size(), 1u);
  EXPECT_EQ(records[0]["title"], "Renamed");
  EXPECT_EQ(records[0]["config"]["addons"][0], catalogs.manifestUrl());
}

TEST_F(Step, ABackendFailureKeepsEverythingForAnotherTry) {
  auto& s = started();
  ASSERT_TRUE(add(catalogs.manifestUrl()));
  // Fails one POST, so the second save below goes through with the entries kept from the first
  // try.
  server.addRule({"POST", "connection", 1, 500});
  EXPECT_FALSE(blockOn(s.save("T")));
  EXPECT_EQ(s.error(), "Error: The server had a problem (500). Try again later.");
  EXPECT_EQ(s.entries().size(), 1u);
  EXPECT_TRUE(s.canSave());
  EXPECT_TRUE(blockOn(s.save("T")));
  EXPECT_EQ(server.records("connection").size(), 1u);
}

TEST_F(Step, ASecondSaveWhileTheFirstIsOutSendsNothing) {
  auto& s = started();
  ASSERT_TRUE(add(catalogs.manifestUrl()));
  // Holds the answer for 200 ms, so the second save is made while the first is still out.
  server.addRule({"POST", "connection", 1, 0, false, 200});
  int done = 0;
  // Counts a save as done whatever its result. The captures live in the lambda object, not in the
  // coroutine, so it has to stay a named local that exists until both saves have ended.
  auto count = [&](Task<std::optional<Connection>> t) -> Task<void> {
    co_await std::move(t);
    ++done;
  };
  spawn(count(s.save("T")));
  // Nothing has been pumped yet: the save must block further ones before it first waits.
  EXPECT_FALSE(s.canSave());
  spawn(count(s.save("T")));
  // The refused save has to finish as well; if it hung, the count would stay at 1.
  ASSERT_TRUE(pumpUntil([&] { return done == 2; }));
  EXPECT_EQ(server.records("connection").size(), 1u);
}

TEST_F(Step, AStoredConnectionIsEditedAndItsOfflineAddonsAreKept) {
  peers::AddonStandIn offline;
  std::string gone = offline.baseUrl() + "/gone/manifest.json";
  offline.reply("/gone/manifest.json", peers::Reply{503, "{}"});
  // Someone else's connection is not the user's to edit.
  addConnection({catalogs.manifestUrl()}, "Bob's", other["id"]);
  // The add-on that answers 503 sits in the middle, so dropping it or moving it to the end would
  // show in the order.
  json record = addConnection({streams.manifestUrl(), gone, catalogs.manifestUrl()}, "Mine");
  // Delays the read by 150 ms, so the loading state can be seen before the stored connection
  // arrives.
  server.addRule({"GET", "connection", 1, 0, false, 150});
  std::vector<std::string> titles;
  // Built by hand instead of with started(), which would wait until the loading is over and does
  // not listen for the title.
  state = std::make_unique<CreateConnectionState>(pb, http);
  state->signalTitleLoaded().connect([&](std::string t) { titles.push_back(t); });
  state->start();
  EXPECT_TRUE(state->loadingExisting());
  EXPECT_FALSE(state->canSave()) << "no save while the stored connection still loads";
  ASSERT_TRUE(pumpUntil([&] { return !state->editedId().empty(); }));
  // The id is known before the add-on checks finish, so a save after this point can update the
  // record rather than create a second one.
  EXPECT_EQ(state->editedId(), record["id"]) << "remembered as soon as it is read";
  ASSERT_TRUE(pumpUntil([&] { return !state->loadingExisting(); }));
  EXPECT_EQ(titles, (std::vector<std::string>{"Mine"}));
  EXPECT_EQ(urls(), (std::vector<std::string>{streams.manifestUrl(), gone, catalogs.manifestUrl()}));
  EXPECT_TRUE(state->entries()[1].failed());
  EXPECT_EQ(*state->entries()[1].failure, "Failed to fetch addon manifest");

  ASSERT_TRUE(blockOn(state->save("Mine")));
  // No POST means the save went to the stored record as an update.
  EXPECT_TRUE(requestsTo("POST", "connection").empty());
  auto stored = server.record("connection", record["id"]);
  EXPECT_EQ((*stored)["config"]["addons"], json({streams.manifestUrl(), gone, catalogs.manifestUrl()}))
      << "an add-on that is only offline stays in the connection";
}

TEST_F(Step, WithoutAStoredConnectionTheStepStartsEmpty) {
  // A failed lookup is treated like having no stored connection: the step opens empty and shows no
  // error.
  server.addRule({"GET", "connection", 1, 500});
  auto& s = started();
  EXPECT_TRUE(s.entries().empty());
  EXPECT_TRUE(s.error().empty());
  EXPECT_TRUE(s.editedId().empty());
}

}  // namespace
