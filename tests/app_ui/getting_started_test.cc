// The getting-started wizard on the Home tab of a new account, and the connection screens of the
// Settings tab, through the whole app against the PocketBase and add-on stand-ins.
#include "app/features/connections/ui/connection_manager_page.h"
#include "app/features/connections/ui/connections_page.h"
#include "app/features/connections/ui/delete_library_dialog.h"
#include "app/features/connections/ui/edit_library_dialog.h"
#include "app/features/library/ui/create_new_library_page.h"
#include "app/features/getting_started/ui/getting_started_screen.h"
#include "app/features/getting_started/widgets/addon_logo.h"
#include "platform/image/image_loader.h"
#include "app/features/library/stremio_service.h"
#include "app/features/library/ui/auto_import_panel.h"
#include "app/pages/home_tab_page.h"
#include "peers/addon/addon_stand_in.h"
#include "peers/addon/addon_variants.h"
#include "tests/app_ui/app_ui_fixture.h"

namespace korvel::appui {
namespace {

namespace variants = peers::variants;
using test::click;
using test::findButton;
using test::isShown;
using test::pumpUntil;
using test::showsText;

struct Wizard : AppUi {
  // These initialisers run while the fixture is constructed, before SetUp(), so they rely on the
  // base class having created the server already.
  json user = server->createUser("new@example.com", "secret-pass-1", "New");
  std::string typeId =
      server->insertRecord("connection_type", {{"title", "Stremio Addons"}, {"icon", "x"}, {"type", "stremio_addons"}})["id"];
  peers::AddonStandIn catalogs, streams;

  void SetUp() override {
    AppUi::SetUp();
    // The cache is static and outlives a test, so what an earlier test left there has to go before
    // the wizard reads manifests.
    StremioService::_cache().clear();
    // Two catalogs share the id "top" and the name "Popular" and differ in type alone, so the
    // import list must tell them apart by type.
    catalogs.setManifest(variants::catalogOnly(
        "a", "Catalogs",
        json::array({{{"type", "movie"}, {"id", "top"}, {"name", "Popular"}},
                     {{"type", "series"}, {"id", "top"}, {"name", "Popular"}},
                     {{"type", "movie"}, {"id", "new"}, {"name", "New"}}})));
    streams.setManifest(variants::streamOnly());
  }

  // Null when the home tab is not the page shown, and also when it shows no wizard. The first test
  // uses the second case to see that the wizard has gone.
  GettingStartedScreen* wizard() {
    auto* home = shownAs<HomeTabPage>();
    return home ? home->gettingStarted() : nullptr;
  }
  // Records the wizard should find must be inserted before this call, since it starts the app. It
  // returns after the lookup of an existing connection has ended; earlier, the name and the
  // entries could still change under the test.
  GettingStartedScreen& openWizard() {
    start({}, &user);
    EXPECT_TRUE(waitForPage("HomeTabPage"));
    EXPECT_TRUE(pumpUntil([&] { return wizard() && isShown(*wizard()); }));
    auto& w = *wizard();
    EXPECT_TRUE(pumpUntil([&] { return !w.connectionStep().state().loadingExisting(); }));
    return w;
  }
  // Keeps the order of the entries, which is the order the connection is saved in.
  std::vector<std::string> addonUrls(GettingStartedScreen& w) {
    std::vector<std::string> out;
    for (const auto& e : w.connectionStep().state().entries()) out.push_back(e.url);
    return out;
  }
  // Looks at the top page of the root navigator alone, so a dialog covered by another page is not
  // found. Callers ask again each time instead of keeping the pointer, which would dangle once the
  // dialog closes.
  Page* dialog(const std::string& name) {
    Page* top = router().rootNavigator().top();
    return top && top->get_name() == name ? top : nullptr;
  }
  // Counts requests by method and collection, refused ones included, so it can exceed the number
  // of stored records. The count runs from the last clearRequests().
  size_t count(const std::string& method, const std::string& collection) {
    size_t n = 0;
    for (const auto& r : server->requests())
      if (r.method == method && peers::RequestRules::collectionOf(r.path) == collection) ++n;
    return n;
  }
};

TEST_F(Wizard, ANewAccountAddsAddonsSavesTheConnectionAndImportsLibraries) {
  auto& w = openWizard();
  auto& step = w.connectionStep();
  EXPECT_EQ(step.nameField().text(), "Stremio Addons");
  // Nothing to save yet: Next says why and sends nothing.
  ASSERT_TRUE(click(step.nextButton()));
  EXPECT_TRUE(pumpUntil([&] { return showsText(window(), "Add at least one add-on"); }));
  EXPECT_TRUE(server->records("connection").empty());
  ASSERT_NE(step.suggestion("Cinemeta"), nullptr);
  ASSERT_NE(step.suggestion("Watchhub"), nullptr);
  ASSERT_NE(w.background(), nullptr) << "embedded on its gradient";
  screenshot("wizard-empty.png");

  // "+" and Enter both add the typed address, and clear the field.
  ASSERT_TRUE(test::typeText(step.addressField().entry(), catalogs.manifestUrl()));
  // The catalog add-on goes in first and the stream add-on second, so the later move to the top
  // gives an order that differs from the typed one.
  ASSERT_TRUE(click(step.addButton()));
  ASSERT_TRUE(pumpUntil([&] { return step.state().entries().size() == 1; }));
  EXPECT_EQ(step.addressField().text(), "");
  ASSERT_TRUE(test::typeText(step.addressField().entry(), streams.manifestUrl()));
  test::pressKey(step.addressField().entry(), GDK_KEY_Return);
  ASSERT_TRUE(pumpUntil([&] { return step.state().entries().size() == 2; }));
  // The state and the list on screen are waited for separately: an entry in the state does not
  // prove that its row exists, and the row is needed below.
  ASSERT_TRUE(pumpUntil([&] { return step.addonList().rowCount() == 2; }));
  EXPECT_TRUE(showsText(step, "Catalog"));
  EXPECT_TRUE(showsText(step, "Stream"));
  EXPECT_TRUE(step.nextButton().is_sensitive());

  // Alt+Up on the second card moves it first.
  auto* second = step.addonList().get_row_at_index(1);
  second->grab_focus();
  test::pressKey(*second, GDK_KEY_Up, GDK_MOD1_MASK);
  ASSERT_TRUE(pumpUntil([&] { return addonUrls(w).front() == streams.manifestUrl(); }));
  screenshot("wizard-added.png");

  // No meta add-on: the warning names it; "ADD ADDON" goes back without saving.
  ASSERT_TRUE(click(step.nextButton()));
  ASSERT_TRUE(pumpUntil([&] { return dialog("Warning!") != nullptr; }));
  EXPECT_TRUE(showsText(*dialog("Warning!"), "🔴 Meta Addon"));
  EXPECT_FALSE(showsText(*dialog("Warning!"), "🔴 Streaming Addon"));
  screenshot("wizard-warning.png");
  ASSERT_TRUE(click(*findButton(*dialog("Warning!"), "ADD ADDON")));
  ASSERT_TRUE(pumpUntil([&] { return !dialog("Warning!"); }));
  EXPECT_EQ(count("POST", "connection"), 0u);

  // Pressing Next again brings the warning back: going back to add an add-on does not count as
  // having accepted it.
  ASSERT_TRUE(click(step.nextButton()));
  ASSERT_TRUE(pumpUntil([&] { return dialog("Warning!") != nullptr; }));
  ASSERT_TRUE(click(*findButton(*dialog("Warning!"), "CONTINUE ANYWAY")));
  // Pages count from 0, so 1 is the import step. The panel is part of the wait because it is
  // dereferenced right after.
  ASSERT_TRUE(pumpUntil([&] { return w.pager().current() == 1 && w.importPanel(); }));
  EXPECT_TRUE(pumpUntil([&] { return showsText(window(), "Connection saved successfully"); }));
  auto stored = server->records("connection");
  ASSERT_EQ(stored.size(), 1u);
  // The stream add-on comes first although it was typed second: the order made with the keyboard
  // is the one saved.
  EXPECT_EQ(stored[0]["config"]["addons"], json({streams.manifestUrl(), catalogs.manifestUrl()}));

  // Step 2: every catalog of the connection, three chosen, the backend refuses the second create.
  auto& panel = *w.importPanel();
  // The tick boxes appear once the manifest has been read. Their labels join type and name, as in
  // "Movie - New".
  ASSERT_TRUE(pumpUntil([&] { return panel.folderCheck("Movie - New") != nullptr; }));
  // Nothing ticked: Import says why and creates nothing.
  ASSERT_TRUE(click(panel.importButton()));
  EXPECT_TRUE(pumpUntil([&] { return showsText(window(), "Choose at least one catalog"); }));
  EXPECT_TRUE(server->records("library").empty());
  for (const char* t : {"Movie - Popular", "Series - Popular", "Movie - New"}) ASSERT_TRUE(click(*panel.folderCheck(t)));
  EXPECT_TRUE(panel.importButton().is_sensitive());
  screenshot("wizard-import.png");
  server->addRule({"POST", "library", 2, 400});
  server->addRule({"POST", "library", 1, 0, false, 200});
  ASSERT_TRUE(click(panel.importButton()));
  // Checked straight after the click with no wait, so the button must already be disabled when its
  // handler returns.
  EXPECT_FALSE(panel.importButton().is_sensitive()) << "busy while the run is out";
  EXPECT_TRUE(pumpUntil([&] { return showsText(window(), "Imported Libraries 2 failed 1"); }));
  EXPECT_EQ(server->records("library").size(), 2u);
  // Three creates went out and two were stored: the refusal neither stops the run nor is tried
  // again.
  EXPECT_EQ(count("POST", "library"), 3u);
  // Done: with libraries now, the home tab no longer shows the wizard.
  EXPECT_TRUE(pumpUntil([&] { return wizard() == nullptr; }));
}

TEST_F(Wizard, AStoredConnectionIsLoadedAndUpdatedNotDuplicated) {
  // Inserted before the wizard opens, because the stored connection is looked up while it loads.
  json record = server->insertRecord("connection", {{"title", "Old name"},
                                                    {"type", typeId},
                                                    {"config", {{"addons", {catalogs.manifestUrl()}}}},
                                                    {"user", user["id"]}});
  auto& w = openWizard();
  auto& step = w.connectionStep();
  EXPECT_EQ(step.nameField().text(), "Old name");
  EXPECT_EQ(addonUrls(w), (std::vector<std::string>{catalogs.manifestUrl()}));
  // A suggestion that cannot be reached says why and adds nothing.
  ASSERT_TRUE(click(*step.suggestion("Cinemeta")));
  // busy() ends on success and on failure alike, so the error and the entries are read after it.
  // Only the start of the message is compared, since the rest depends on how the connection
  // failed.
  ASSERT_TRUE(pumpUntil([&] { return !step.state().busy(); }));
  EXPECT_EQ(step.state().error().rfind("Invalid addon URL: ", 0), 0u);
  EXPECT_EQ(step.state().entries().size(), 1u);

  step.nameField().setText("");
  ASSERT_TRUE(click(step.nextButton()));
  EXPECT_EQ(step.nameField().error(), "Please enter a connection name");
  // The bad address is there to block this press, so nothing is saved while the name check is
  // looked at alone: an empty name is refused, three spaces are not.
  step.nameField().setText("   ");
  ASSERT_TRUE(test::typeText(step.addressField().entry(), "ftp://x"));
  ASSERT_TRUE(click(step.nextButton()));
  EXPECT_EQ(step.addressField().error(), "Please enter a valid HTTP/HTTPS URL");
  EXPECT_FALSE(step.nameField().error()) << "a name of spaces is accepted";
  // Text left in the address field stops Next even though the list already holds an add-on, so it
  // is cleared before the save that should go through.
  step.addressField().setText("");
  ASSERT_TRUE(click(step.nextButton()));
  ASSERT_TRUE(pumpUntil([&] { return dialog("Warning!") != nullptr; }));
  ASSERT_TRUE(click(*findButton(*dialog("Warning!"), "CONTINUE ANYWAY")));
  ASSERT_TRUE(pumpUntil([&] { return w.pager().current() == 1; }));
  // The record seeded by the test is not a request, so zero POSTs and one PATCH show that the app
  // updated it. The title is stored as typed, spaces included.
  EXPECT_EQ(count("POST", "connection"), 0u);
  EXPECT_EQ(count("PATCH", "connection"), 1u);
  EXPECT_EQ((*server->record("connection", record["id"]))["title"], "   ");

  // Back keeps step 1 as it was; a second "Next" updates the same record again.
  ASSERT_TRUE(click(*test::findByName(w, "Back", true)));
  ASSERT_TRUE(pumpUntil([&] { return w.pager().current() == 0; }));
  ASSERT_TRUE(click(step.nextButton()));
  ASSERT_TRUE(pumpUntil([&] { return dialog("Warning!") != nullptr; }));
  ASSERT_TRUE(click(*findButton(*dialog("Warning!"), "CONTINUE ANYWAY")));
  // The second pass has to remember which record it belongs to. A second PATCH with still one
  // record stored shows that it does.
  ASSERT_TRUE(pumpUntil([&] { return count("PATCH", "connection") == 2; }));
  EXPECT_EQ(server->records("connection").size(), 1u);
}

TEST_F(Wizard, AnAddonThatMustBeConfiguredFirstOffersItsPageInsteadOfACard) {
  auto manifest = variants::streamOnly("org.setup", "Needs Setup");
  // The hints are set before the address is typed, as the manifest is read when the add-on is
  // added.
  manifest["behaviorHints"] = {{"configurable", true}, {"configurationRequired", true}};
  streams.setManifest(manifest);
  auto& w = openWizard();
  auto& step = w.connectionStep();
  EXPECT_FALSE(step.configureButton().is_visible());
  ASSERT_TRUE(test::typeText(step.addressField().entry(), streams.manifestUrl()));
  ASSERT_TRUE(click(step.addButton()));
  // The wait is on the configure page and not on the entries, which stay empty here. Its address
  // is the add-on's base address with /configure appended.
  ASSERT_TRUE(pumpUntil([&] { return step.state().configurePage().has_value(); }));
  EXPECT_TRUE(step.state().entries().empty());
  EXPECT_TRUE(showsText(step, "This add-on must be configured first"));
  EXPECT_TRUE(step.configureButton().is_visible());
  EXPECT_EQ(*step.state().configurePage(), streams.baseUrl() + "/configure");
  screenshot("wizard-configure-first.png");
}

TEST_F(Wizard, CardsShowTheLogoOrThePuzzlePiece) {
  // A real PNG, drawn here and served by the add-on.
  std::string png = dir.file("logo.png");
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 64, 64);
  auto cr = Cairo::Context::create(surface);
  cr->set_source_rgb(0.9, 0.3, 0.1);
  cr->paint();
  surface->write_to_png(png);
  catalogs.serveFile("/logo.png", png, "image/png");
  catalogs.setManifest(variants::withLogo(variants::catalogOnly(), catalogs.baseUrl() + "/logo.png"));
  // Nothing is served at /missing.png, so this icon fails to load while the other add-on's logo
  // succeeds.
  streams.setManifest(variants::withIconOnly(variants::streamOnly(), streams.baseUrl() + "/missing.png"));
  auto& w = openWizard();
  auto& step = w.connectionStep();
  // Each add-on is added to the end before the next one starts, which fixes the order: logos[0]
  // belongs to the catalogs and logos[1] to the streams.
  for (auto* a : {&catalogs, &streams}) ASSERT_TRUE(blockOn(step.state().addAddon(a->manifestUrl())));
  std::vector<AddonLogo*> logos;
  ASSERT_TRUE(pumpUntil([&] {
    // Collected afresh on every poll, since the rows may have been rebuilt and old pointers would
    // then dangle.
    logos.clear();
    for (auto* l : test::findAllByName(step, "addon-logo", true))
      if (auto* logo = dynamic_cast<AddonLogo*>(l)) logos.push_back(logo);
    // The last two conditions matter for the second logo. Its fallback would also show before the
    // answer came, so the failed request must have been made and no load may be left running.
    return logos.size() == 2 && !logos[0]->showsFallback() && streams.count("/missing.png") == 1 &&
           ImageLoader::shared().inFlight() == 0;
  }));
  test::settle();
  EXPECT_TRUE(logos[1]->showsFallback()) << "an icon that cannot be loaded leaves the puzzle piece";
  EXPECT_EQ(catalogs.count("/logo.png"), 1u);
}

// Adds a stored connection with three libraries. As the account now has libraries, these tests
// start from the Settings tab and not from the wizard.
struct Management : Wizard {
  json connection;
  std::vector<std::string> ids;
  void SetUp() override {
    Wizard::SetUp();
    connection = server->insertRecord("connection", {{"title", "Mine"},
                                                     {"type", typeId},
                                                     {"config", {{"addons", {catalogs.manifestUrl()}}}},
                                                     {"user", user["id"]}});
    // i = 0, 1, 2 gives the titles A, B, C with matching order values, so a changed order can be
    // read from the titles alone.
    for (int i = 0; i < 3; ++i)
      ids.push_back(server->insertRecord("library", {{"title", std::string(1, char('A' + i))},
                                                     {"icon", "59045"},
                                                     {"types", json::array({"video"})},
                                                     {"config", json::array()},
                                                     {"connection", connection["id"]},
                                                     {"user", user["id"]},
                                                     {"order", i}})["id"]);
  }
  ConnectionsPage& openConnections() {
    start({}, &user);
    router().go("/settings");
    EXPECT_TRUE(waitForPage("MoreContainer"));
    EXPECT_TRUE(click(*findButton(window(), "My Connections")));
    EXPECT_TRUE(waitForPage("ConnectionsPage"));
    auto& page = *shownAs<ConnectionsPage>();
    // Callers index cards()[0], so the one card has to exist before this returns.
    EXPECT_TRUE(pumpUntil([&] { return page.list().cards().size() == 1; }));
    return page;
  }
  // Starts the app itself through openConnections(), so a test calls one of the two, not both. The
  // wait expects exactly the three seeded libraries.
  ConnectionManagerPage& openManager() {
    auto& page = openConnections();
    EXPECT_TRUE(click(page.list().cards()[0]->openButton()));
    EXPECT_TRUE(waitForPage("ConnectionManager"));
    auto& m = *shownAs<ConnectionManagerPage>();
    EXPECT_TRUE(pumpUntil([&] { return m.settled() && m.cards().size() == 3; }));
    return m;
  }
  // Read from the cards on screen and not from the server, so it shows whether the page has caught
  // up with a change.
  std::vector<std::string> titles(ConnectionManagerPage& m) {
    std::vector<std::string> out;
    for (auto* c : m.cards()) out.push_back(c->title());
    return out;
  }
};

TEST_F(Management, DisconnectAsksFirstThenTheCardIsGone) {
  auto& page = openConnections();
  screenshot("connections.png");
  ASSERT_TRUE(click(page.list().cards()[0]->disconnectButton()));
  ASSERT_TRUE(pumpUntil([&] { return dialog("Confirmation") != nullptr; }));
  EXPECT_TRUE(showsText(*dialog("Confirmation"), "Are your sure you want to delete Mine?"));
  ASSERT_TRUE(click(*findButton(*dialog("Confirmation"), "CANCEL")));
  ASSERT_TRUE(pumpUntil([&] { return !dialog("Confirmation"); }));
  EXPECT_EQ(count("DELETE", "connection"), 0u);
  // The card is looked up again after the cancel instead of being kept, as the list may have
  // replaced it.
  ASSERT_TRUE(click(page.list().cards()[0]->disconnectButton()));
  ASSERT_TRUE(pumpUntil([&] { return dialog("Confirmation") != nullptr; }));
  ASSERT_TRUE(click(*findButton(*dialog("Confirmation"), "DISCONNECT")));
  // No cards alone could also mean that the list is loading or has failed. hasData() makes sure
  // that an empty answer was really received.
  EXPECT_TRUE(pumpUntil([&] { return page.list().cards().empty() && page.list().state().connections().hasData(); }));
  EXPECT_TRUE(server->records("connection").empty());
}

TEST_F(Management, KeyboardReorderRenameAndDeleteWithBusyDialogs) {
  auto& m = openManager();
  EXPECT_TRUE(showsText(m, "Connection Mine"));
  screenshot("connection-manager.png");

  // Alt+Down on the first library moves it below the second; every position is written in order.
  server->clearRequests();
  server->addRule({"PATCH", "library", 2, 0, false, 1500});
  m.libraryList().get_row_at_index(0)->grab_focus();
  test::pressKey(*m.libraryList().get_row_at_index(0), GDK_KEY_Down, GDK_MOD1_MASK);
  // The start of the reorder must be seen first. Without this wait, settled() could still be true
  // for the old list and the titles would be read as A, B, C.
  ASSERT_TRUE(pumpUntil([&] { return m.state().reordering(); }));
  EXPECT_FALSE(m.libraryList().reorderEnabled()) << "no drag while the writes run";
  EXPECT_FALSE(m.addButton().is_sensitive());
  EXPECT_FALSE(m.autoImportButton().is_sensitive());
  ASSERT_TRUE(pumpUntil([&] { return m.settled() && m.cards().size() == 3; }));
  EXPECT_EQ(titles(m), (std::vector<std::string>{"B", "A", "C"}));
  // Library C keeps its place, yet it is written too: one PATCH for each of the three.
  EXPECT_EQ(count("PATCH", "library"), 3u);

  // Rename: "Save" is busy while out; a second press sends nothing; the dialog closes after.
  ASSERT_TRUE(click(m.cards()[1]->renameButton()));
  ASSERT_TRUE(pumpUntil([&] { return dialog("Edit Library") != nullptr; }));
  auto* edit = dynamic_cast<EditLibraryDialog*>(dialog("Edit Library"));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->nameField().text(), "A");
  EXPECT_TRUE(pumpUntil([&] { return edit->nameField().entry().is_focus(); }));
  screenshot("edit-library.png");
  // A title the server would refuse is stopped under the field, before any request.
  server->clearRequests();
  // One character over the limit of 5000, the shortest title that is refused.
  edit->nameField().setText(std::string(5001, 'x'));
  ASSERT_TRUE(click(edit->saveButton()));
  EXPECT_EQ(edit->nameField().error().value_or(""), "The title is too long: at most 5000 characters.");
  EXPECT_EQ(count("PATCH", "library"), 0u);
  EXPECT_NE(dialog("Edit Library"), nullptr);
  edit->nameField().setText("Films");
  // Both are emptied so that the single PATCH counted below is the rename, and the rule from the
  // reorder has no part in it.
  server->clearRequests();
  server->clearRules();
  server->addRule({"PATCH", "library", 0, 0, false, 1500});
  ASSERT_TRUE(click(edit->saveButton()));
  EXPECT_FALSE(test::isUsable(edit->saveButton())) << "busy while the rename is out";
  // clicked() emits the signal directly, without a pointer press that a disabled button would
  // ignore. The guard against a second request is therefore in the handler's path too.
  edit->saveButton().clicked();  // a press that gets through anyway sends nothing more
  ASSERT_TRUE(pumpUntil([&] { return !dialog("Edit Library"); }));
  ASSERT_TRUE(pumpUntil([&] { return m.settled() && titles(m) == std::vector<std::string>{"B", "Films", "C"}; }));
  EXPECT_EQ(count("PATCH", "library"), 1u);

  // Delete: the same, and the library is gone once re-read.
  ASSERT_TRUE(click(m.cards()[0]->deleteButton()));
  ASSERT_TRUE(pumpUntil([&] { return dialog("Confirm Delete") != nullptr; }));
  auto* del = dynamic_cast<DeleteLibraryDialog*>(dialog("Confirm Delete"));
  ASSERT_NE(del, nullptr);
  server->addRule({"DELETE", "library", 0, 0, false, 1500});
  ASSERT_TRUE(click(del->deleteButton()));
  EXPECT_FALSE(test::isUsable(del->deleteButton()));
  del->deleteButton().clicked();
  ASSERT_TRUE(pumpUntil([&] { return !dialog("Confirm Delete"); }));
  ASSERT_TRUE(pumpUntil([&] { return m.settled() && titles(m) == std::vector<std::string>{"Films", "C"}; }));
  EXPECT_EQ(count("DELETE", "library"), 1u);
}

TEST_F(Management, AddingALibraryByHandClosesTheSheetAndReReads) {
  auto& m = openManager();
  ASSERT_TRUE(click(m.addButton()));
  // The sheet is looked for on the navigator that holds the manager page. The dialog() helper
  // would look at the root navigator.
  ASSERT_TRUE(pumpUntil([&] { return Navigator::of(m)->top() && Navigator::of(m)->top()->get_name() == "CreateNewLibrary"; }));
  auto& form = *dynamic_cast<CreateNewLibraryPage*>(Navigator::of(m)->top());
  // The rows come from the add-on's manifest and arrive later than the sheet. This is the row
  // chosen further down.
  ASSERT_TRUE(pumpUntil([&] { return form.folderSelector().row("Movie - New") != nullptr; }));
  EXPECT_TRUE(pumpUntil([&] { return form.nameField().entry().is_focus(); }));
  screenshot("create-library.png");
  ASSERT_TRUE(click(form.saveButton()));
  EXPECT_EQ(form.nameField().error(), "Please enter a library name");
  ASSERT_TRUE(test::typeText(form.nameField().entry(), "New films"));
  // One icon offered twice shows as chosen in both places; the folder icon was the default.
  auto chosen = [&] {
    std::vector<std::string> out;
    for (auto* c : form.iconChips())
      if (c->selected()) out.push_back(c->get_name());
    return out;
  };
  EXPECT_EQ(chosen(), (std::vector<std::string>{"folder"}));
  Chip* books = nullptr;
  // The loop does not stop at the first match, so the click goes to the last chip of that name.
  // The earlier one must then light up as well, which shows that the choice belongs to the icon
  // and not to the chip.
  for (auto* c : form.iconChips())
    if (c->get_name() == "library_books") books = c;
  ASSERT_NE(books, nullptr);
  books->clicked();
  EXPECT_EQ(chosen(), (std::vector<std::string>{"library_books", "library_books"}));
  ASSERT_TRUE(click(*form.typeChip("Video")));
  ASSERT_TRUE(click(*form.folderSelector().row("Movie - New")));
  // The save must not go out before the ticked folder has reached the form's state.
  ASSERT_TRUE(pumpUntil([&] { return form.state().folders().selection().selected().size() == 1; }));
  ASSERT_TRUE(click(form.saveButton()));
  EXPECT_TRUE(pumpUntil([&] { return showsText(window(), "Library \"New films\" created"); }));
  ASSERT_TRUE(pumpUntil([&] { return m.settled() && m.cards().size() == 4; }));
  EXPECT_EQ(Navigator::of(m)->top(), &m) << "the sheet closed";
  bool written = false;
  // Stays false when no library has that title. The icon is stored as its code point in decimal
  // text: 0xe02f becomes "57391".
  for (const auto& l : server->records("library"))
    if (l["title"] == "New films") written = l["icon"] == std::to_string(0xe02f) && l["types"] == json::array({"video"});
  EXPECT_TRUE(written);
}

TEST_F(Management, CatalogsThatCannotBeReadSayWhyInBothSheetsAndClosingTheImportReReads) {
  // Set before the manager opens, so both sheets meet the failing manifest.
  catalogs.reply("/manifest.json", peers::Reply{500, "{}"});
  auto& m = openManager();
  auto* nav = Navigator::of(m);
  ASSERT_TRUE(click(m.addButton()));
  ASSERT_TRUE(pumpUntil([&] { return nav->top()->get_name() == "CreateNewLibrary"; }));
  EXPECT_TRUE(pumpUntil([&] { return showsText(*nav->top(), "Failed to load folders"); }));
  // A failed load must also end the spinner, not just add the message.
  EXPECT_FALSE(isShown(*test::findByName(*nav->top(), "folders-spinner")));
  ASSERT_TRUE(click(*test::findByName(*nav->top(), "Close", true)));
  ASSERT_TRUE(pumpUntil([&] { return nav->top() == &m; }));

  ASSERT_TRUE(click(m.autoImportButton()));
  ASSERT_TRUE(pumpUntil([&] { return nav->top()->get_name() == "AutoImportSheet"; }));
  EXPECT_TRUE(pumpUntil([&] { return showsText(*nav->top(), "Error: Failed to fetch addon manifest"); }));
  screenshot("auto-import-failed.png");
  // Emptied right before the sheet closes, so the single GET counted below can only be the re-read
  // that closing it causes.
  server->clearRequests();
  test::pressKey(*nav->top(), GDK_KEY_Escape);
  ASSERT_TRUE(pumpUntil([&] { return nav->top() == &m; }));
  EXPECT_TRUE(pumpUntil([&] { return count("GET", "library") == 1 && m.settled(); })) << "re-read once the sheet closed";
}

}  // namespace
}  // namespace korvel::appui
