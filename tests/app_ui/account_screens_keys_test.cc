// The settings tab, the account screens, the connection screens and the downloads tab without a
// mouse: Tab reaches every control in reading order, Escape closes a dialog or sheet and gives the
// focus back to the control that opened it, and every text meets WCAG AA on what lies behind it.
#include "app/features/connections/ui/connection_manager_page.h"
#include "app/features/connections/ui/connections_page.h"
#include "app/features/downloads/download_service.h"
#include "app/features/getting_started/ui/getting_started_screen.h"
#include "app/features/library/ui/auto_import_panel.h"
#include "app/features/library/ui/create_new_library_page.h"
#include "app/features/settings/ui/profile_screen.h"
#include "app/pages/download_page.h"
#include "peers/addon/addon_variants.h"
#include "peers/download_server/download_server.h"
#include "tests/app_ui/screen_checks.h"
#include "tests/downloads/downloads_fixture.h"

namespace korvel::appui {
namespace {

using test::click;
using test::findButton;
using test::pumpUntil;

// Drives the app's screens with key events and checks which widget holds the focus, which controls
// a Tab cycle reaches and how well the texts contrast. The fixtures build on one another: this one
// opens screens and holds the walks, ManagerKeys adds three libraries and DownloadsKeys puts in a
// download service of its own. A test starts the app, goes to a screen, waits until its data is
// there and then walks it, since a walk during loading would miss what appears later. walkAndRead
// leaves its screen open, whereas walkModal closes the dialog or sheet it walks, so anything else
// to check on that one has to come first.
struct AccountKeys : ScreenChecks {
  // Looked up anew at each call, so after a navigation it gives the new page, while a reference
  // kept from before still names the old one.
  Page& top() { return *router().currentNavigator().top(); }

  // A failed ASSERT in here returns from this helper, not from the test that called it.
  void startOnSettings() {
    start({}, &account);
    ASSERT_TRUE(router().go("/settings"));
    ASSERT_TRUE(waitForPage("MoreContainer"));
  }
  // Enter on `control`, as a keyboard user opens what it leads to.
  bool activate(Gtk::Widget& control) {
    // The key goes to the window, which hands it to whatever has the focus. Without the is_focus()
    // check, a control that refuses the focus would let Return press some other one.
    control.grab_focus();
    return control.is_focus() && test::pressKey(window(), GDK_KEY_Return);
  }
  // Searches the page now on top, so a chain of calls goes one screen deeper each time: "My
  // Account", then "Security". A missing button, a refused key and a page that does not come all
  // give false.
  bool open(const std::string& control, const std::string& page) {
    auto* button = test::findAs<Gtk::Button>(top(), control, true);
    return button && activate(*button) && waitForPage(page);
  }
  // A button that shows only a picture is named, for screen readers, by the tooltip it shows.
  void expectIconButtonsNamed(Gtk::Widget& root) {
    for (auto* control : controls(root)) {
      auto* button = dynamic_cast<Gtk::Button*>(control);
      // Toggle buttons, and with them check and radio buttons, are left out of this rule.
      if (!button || dynamic_cast<Gtk::ToggleButton*>(button)) continue;
      bool text = false, picture = false;
      test::forEachWidget(*button, [&](Gtk::Widget& w) {
        if (!test::isShown(w)) return;
        // An empty label does not count as text: a picture beside "Save" exempts the button, a
        // picture beside "" does not.
        if (auto* l = dynamic_cast<Gtk::Label*>(&w)) text = text || !l->get_text().empty();
        picture = picture || dynamic_cast<Gtk::Image*>(&w);
      });
      // A button with neither text nor picture is passed over as well.
      if (text || !picture) continue;
      std::string tip = button->get_tooltip_text();
      EXPECT_FALSE(tip.empty()) << nameOf(button) << " shows only a picture and has no tooltip";
      // The accessible name has to equal the tooltip exactly; a name that merely exists is not
      // enough.
      EXPECT_EQ(std::string(button->get_accessible()->get_name()), tip) << nameOf(button);
    }
  }
  // Every control of `screen` in one Tab cycle, in reading order, named, and its texts readable.
  void walkAndRead(Gtk::Widget& screen, const std::string& what) {
    // Puts the screen's name on the failures reported by the helpers called below, which could not
    // otherwise be told apart between screens.
    SCOPED_TRACE(what);
    test::settle();
    expectTabReachesEveryControl(screen);
    expectIconButtonsNamed(screen);
    expectReadable(what);
  }
  // The texts of `root` only: what lies under a scrim is dimmed on purpose.
  void expectReadableIn(Gtk::Widget& root, const std::string& what) {
    SCOPED_TRACE(what);
    test::settle();
    // Each text that falls short adds a failure of its own without stopping, so one run lists them
    // all.
    for (const auto& f : screen_checks::lowContrastTexts(root))
      ADD_FAILURE() << f.where << " has " << f.ratio << ":1 (" << f.colours << "), needs " << f.needed << ":1";
  }
  // The dialog or sheet on top of `nav` that `opener` opened: the focus is in it, Tab reaches all
  // of it and nothing it covers; Escape closes it and the focus is back on `opener`.
  void walkModal(Navigator& nav, Gtk::Widget& opener, const std::string& what) {
    SCOPED_TRACE(what);
    // `nav` must be the stack that holds the modal: the root navigator for the dialogs, the page's
    // own navigator for the sheets. An ordinary page on top is refused by the presentation check,
    // before Escape could leave it.
    Page* modal = nav.top();
    ASSERT_NE(modal, nullptr);
    ASSERT_NE(nav.optionsOf(*modal)->presentation, Presentation::Page);
    test::settle();
    // Fatal, because the next line follows this pointer.
    ASSERT_NE(window().get_focus(), nullptr) << "the focus moves into what opened";
    EXPECT_TRUE(window().get_focus()->is_ancestor(*modal)) << nameOf(window().get_focus()) << " lies outside it";
    // A sheet on a tab's stack leaves the tab bar in reach, as it does for the mouse.
    for (auto* w : tabCycle())
      EXPECT_TRUE(w->is_ancestor(*modal) || !w->is_ancestor(nav)) << nameOf(w) << " lies under it";
    expectTabReachesEveryControl(*modal);
    expectIconButtonsNamed(*modal);
    expectReadableIn(*modal, what);
    ASSERT_TRUE(test::pressKey(window(), GDK_KEY_Escape));
    // Once Escape has worked the modal may be gone, so from here its pointer is compared but not
    // followed. References a caller holds into the dialog or sheet are subject to the same rule.
    ASSERT_TRUE(pumpUntil([&] { return nav.top() != modal; }));
    test::settle();
    // Compared by address: `opener` has to be the very widget that was pressed, still in place
    // under the modal.
    EXPECT_EQ(window().get_focus(), &opener) << "the focus went to "
                                             << (window().get_focus() ? nameOf(window().get_focus()) : "nothing");
  }
  // Every kind of message over `modal` is readable.
  void messagesReadableOver(Page& modal, const std::string& what) {
    auto* host = MessageBarHost::of(modal);
    ASSERT_NE(host, nullptr);
    for (auto kind : {MessageKind::Normal, MessageKind::Error, MessageKind::Success}) {
      host->showMessage(Message("Something happened", 4000, kind, "Retry", [] {}));
      test::pumpFor(200);
      // Each message replaces the one before without a hide in between, so the bar is looked up
      // again in every round.
      auto* bar = test::findByName(*host, "message-bar", true);
      ASSERT_NE(bar, nullptr);
      expectReadableIn(*bar, what + " with a message of kind " + std::to_string(int(kind)));
    }
    // Otherwise the last message and its "Retry" could still be up for the walk or screenshot that
    // follows on the same page.
    host->hideMessage();
  }
  // Null both when the root stack is empty and when another page is on top, so the tests can use
  // it to wait for a dialog to come and for it to go.
  Page* rootTop(const std::string& name) {
    Page* t = router().rootNavigator().top();
    return t && t->get_name() == name ? t : nullptr;
  }
};

TEST_F(AccountKeys, TheSettingsTabAndEveryAccountScreen) {
  startOnSettings();
  walkAndRead(top(), "settings tab");
  screenshot("account-keys-settings.png");

  // Each screen reached from the settings tab, by the controls a keyboard user would press.
  struct Screen {
    std::vector<std::pair<const char*, const char*>> path;  // control, then the page it opens
    // Null where no picture is taken.
    const char* shot;
  } screens[] = {
      {{{"My Account", "AccountScreen"}}, "account-keys-account.png"},
      {{{"ProfileButton", "ProfileScreen"}}, "account-keys-profile.png"},
      {{{"My Account", "AccountScreen"}, {"Email Settings", "EmailSettingsScreen"}}, nullptr},
      {{{"My Account", "AccountScreen"}, {"Security", "SecurityScreen"}}, "account-keys-security.png"},
      {{{"My Account", "AccountScreen"}, {"Notifications", "NotificationsScreen"}}, nullptr},
      {{{"Playback Settings", "PlaybackSettingsScreen"}}, nullptr},
  };
  // Each round starts and ends on the settings tab: the path is opened step by step and then
  // undone in full by the Escape loop.
  for (const auto& s : screens) {
    std::string what;
    for (const auto& [control, page] : s.path) {
      ASSERT_TRUE(open(control, page)) << what << " > " << control;
      what += std::string(" > ") + page;
    }
    // The profile is the one screen here that is waited for by its state; for the others shownAs
    // gives null and the wait is skipped.
    if (auto* profile = shownAs<ProfileScreen>()) ASSERT_TRUE(pumpUntil([&] { return !profile->state().loading(); }));
    walkAndRead(top(), what);
    if (s.shot) screenshot(s.shot);
    // Escape goes back one screen at a time, each time to the item it left from.
    for (size_t i = s.path.size(); i-- > 0;) {
      // The index counts down from the last step: for "My Account", "Security" it is 1, then 0.
      // The focus is put on "Back" first, so that Escape comes from a control of this screen and
      // not from wherever the walk ended.
      test::findByName(top(), "Back", true)->grab_focus();
      ASSERT_TRUE(test::pressKey(window(), GDK_KEY_Escape));
      // With i = 1 the page to come back to is "AccountScreen", opened by step 0, and the focus
      // belongs on "Security". With i = 0 no earlier step is left, so it is the settings tab, with
      // the focus on "My Account".
      ASSERT_TRUE(waitForPage(i == 0 ? "MoreContainer" : s.path[i - 1].second)) << what;
      auto* focus = window().get_focus();
      EXPECT_EQ(focus, test::findByName(top(), s.path[i].first, true))
          << what << " back from " << s.path[i].second << ": " << (focus ? nameOf(focus) : "nothing");
    }
  }
}

TEST_F(AccountKeys, TheProfileWhileEditingWithItsErrors) {
  startOnSettings();
  ASSERT_TRUE(open("ProfileButton", "ProfileScreen"));
  auto* screen = shownAs<ProfileScreen>();
  // "Edit" is looked up after loading has ended, and the entry below after the state says it is
  // editing.
  ASSERT_TRUE(pumpUntil([&] { return !screen->state().loading(); }));
  ASSERT_TRUE(activate(*test::findAs<Gtk::Button>(*screen, "Edit", true)));
  ASSERT_TRUE(pumpUntil([&] { return screen->state().editing(); }));
  // The empty name makes "Save" answer with the field's error and keeps the form open. The walk in
  // between sees the form before that error shows.
  test::findAs<Gtk::Entry>(*screen, "Full Name", true)->set_text("");
  walkAndRead(*screen, "profile editing");
  ASSERT_TRUE(activate(*test::findAs<Gtk::Button>(*screen, "Save", true)));
  ASSERT_TRUE(test::showsText(*screen, "Please enter Full Name"));
  expectReadable("profile with a field error");
  showEveryMessageKind("profile");
  screenshot("account-keys-profile-editing.png");
}

TEST_F(AccountKeys, ThePasswordDialogClosesWithEscapeBackToItsItem) {
  startOnSettings();
  ASSERT_TRUE(open("My Account", "AccountScreen"));
  ASSERT_TRUE(open("Security", "SecurityScreen"));
  // The item and the button inside the dialog are both called "Change Password". The item is
  // therefore taken before the dialog opens, and the other is searched for within the dialog.
  auto* item = test::findAs<Gtk::Button>(top(), "Change Password", true);
  ASSERT_TRUE(item && activate(*item));
  ASSERT_TRUE(pumpUntil([&] { return rootTop("ChangeDialog") != nullptr; }));
  Page& dialog = *rootTop("ChangeDialog");
  ASSERT_TRUE(click(*test::findAs<Gtk::Button>(dialog, "Change Password", true)));  // every field shows its error
  ASSERT_TRUE(test::showsText(dialog, "Please enter your current password"));
  messagesReadableOver(dialog, "password dialog");
  screenshot("account-keys-password.png");
  walkModal(router().rootNavigator(), *item, "password dialog");
}

TEST_F(AccountKeys, TheConnectionListAndItsDisconnectDialog) {
  startOnSettings();
  ASSERT_TRUE(open("My Connections", "ConnectionsPage"));
  auto& page = *shownAs<ConnectionsPage>();
  // The page can be shown before its cards are; without this wait cards()[0] below could index an
  // empty list.
  ASSERT_TRUE(pumpUntil([&] { return page.list().cards().size() == 1; }));
  walkAndRead(page, "connection list");
  screenshot("account-keys-connections.png");

  // Kept as a reference because walkModal compares the focus with this very button, so the card
  // has to outlive the dialog.
  auto& disconnect = page.list().cards()[0]->disconnectButton();
  ASSERT_TRUE(activate(disconnect));
  ASSERT_TRUE(pumpUntil([&] { return rootTop("Confirmation") != nullptr; }));
  walkModal(router().rootNavigator(), disconnect, "disconnect dialog");
  EXPECT_EQ(server->records("connection").size(), 1u) << "Escape disconnects nothing";
}

TEST_F(AccountKeys, TheNewConnectionSheetThroughBothSteps) {
  // Catalogs alone: "Next" asks first.
  peers::AddonStandIn catalogs;
  catalogs.setManifest(peers::variants::catalogOnly("c", "Catalogs", json::array({catalog.manifestCatalog()})));
  startOnSettings();
  ASSERT_TRUE(open("My Connections", "ConnectionsPage"));
  auto& page = *shownAs<ConnectionsPage>();
  // The sheet opens on the navigator that holds the page, so that one is watched, whereas the
  // warning further down opens on the root navigator.
  auto& nav = *Navigator::of(page);
  ASSERT_TRUE(activate(page.newButton()));
  ASSERT_TRUE(pumpUntil([&] { return nav.top()->get_name() == "GettingStartedSheet"; }));
  Page& sheet = *nav.top();
  GettingStartedScreen* wizard = nullptr;
  // The sheet can be on top before the wizard in it is ready, so the lookup is repeated in each
  // round. The one row is the add-on already stored, which the test removes later.
  ASSERT_TRUE(pumpUntil([&] {
    wizard = dynamic_cast<GettingStartedScreen*>(test::findByName(sheet, "GettingStartedScreen"));
    return wizard && !wizard->connectionStep().state().loadingExisting() &&
           wizard->connectionStep().addonList().rowCount() == 1;
  }));
  auto& step = wizard->connectionStep();
  EXPECT_EQ(wizard->background(), nullptr) << "in the sheet, without its gradient";
  test::settle();
  ASSERT_NE(window().get_focus(), nullptr);
  EXPECT_TRUE(window().get_focus()->is_ancestor(sheet)) << "the focus moves into the sheet";

  // An address that cannot be reached shows its error in red under the fields.
  ASSERT_TRUE(test::typeText(step.addressField().entry(), "http://127.0.0.1:9/manifest.json"));
  ASSERT_TRUE(test::pressKey(step.addressField().entry(), GDK_KEY_Return));
  // Not being busy can also describe the step before the request began, so the error text is
  // waited for too.
  ASSERT_TRUE(pumpUntil([&] { return !step.state().busy() && !step.state().error().empty(); }));
  {
    SCOPED_TRACE("step 1");
    // The checks are called one by one, because walkModal would close the sheet that the rest of
    // the test still needs.
    expectTabReachesEveryControl(sheet);
    expectIconButtonsNamed(sheet);
    for (int width : {1280, 700}) {
      // The window is left at 700, the last of the two widths, until the resize ahead of the step
      // 2 checks.
      ASSERT_TRUE(resizeTo(width));
      expectReadableIn(sheet, "new connection step 1 at " + std::to_string(width));
    }
    messagesReadableOver(sheet, "new connection sheet");
  }
  screenshot("account-keys-new-connection.png");

  // From the keyboard: the stored add-on out, the catalogs in, and "Next" warns of what is missing.
  ASSERT_TRUE(activate(*test::findByName(step, "Remove addon", true)));
  ASSERT_TRUE(pumpUntil([&] { return step.state().entries().empty(); }));
  test::settle();
  EXPECT_EQ(window().get_focus(), &step.addressField().entry()) << "with the last card gone the keyboard is on the address";
  expectReadableIn(sheet, "new connection with nothing to save");
  step.addressField().setText("");  // what failed stays in the field
  ASSERT_TRUE(test::typeText(step.addressField().entry(), catalogs.manifestUrl()));
  ASSERT_TRUE(test::pressKey(step.addressField().entry(), GDK_KEY_Return));
  // An insensitive button cannot take the focus and activate() would fail, so the wait covers the
  // button as well as the entry.
  ASSERT_TRUE(pumpUntil([&] { return step.state().entries().size() == 1 && step.nextButton().is_sensitive(); }))
      << step.state().error();
  ASSERT_TRUE(activate(step.nextButton()));
  ASSERT_TRUE(pumpUntil([&] { return rootTop("Warning!") != nullptr; }));
  walkModal(router().rootNavigator(), step.nextButton(), "missing add-ons warning");
  EXPECT_EQ(wizard->pager().current(), 0) << "Escape goes back to the step";

  // The warning has to come a second time: closing it with Escape must not count as consent. This
  // time it is answered with the button that goes on.
  ASSERT_TRUE(activate(step.nextButton()));
  ASSERT_TRUE(pumpUntil([&] { return rootTop("Warning!") != nullptr; }));
  ASSERT_TRUE(activate(*findButton(*rootTop("Warning!"), "CONTINUE ANYWAY")));
  // The pager counts from 0, so 1 is the import step. The panel is checked for null here because
  // the next line dereferences it.
  ASSERT_TRUE(pumpUntil([&] { return wizard->pager().current() == 1 && wizard->importPanel(); }));
  auto& panel = *wizard->importPanel();
  ASSERT_TRUE(pumpUntil([&] { return panel.folderCheck("Movie - top") != nullptr; }));
  ASSERT_TRUE(activate(*panel.folderCheck("Movie - top")));
  ASSERT_TRUE(pumpUntil([&] { return panel.importButton().is_sensitive(); })) << "Enter chose the catalog";
  ASSERT_TRUE(resizeTo(1280, 900));
  {
    SCOPED_TRACE("step 2");
    expectTabReachesEveryControl(sheet);
    expectIconButtonsNamed(sheet);
    expectReadableIn(sheet, "new connection step 2");
  }
  screenshot("account-keys-new-connection-import.png");
  // walkModal requires the focus to be inside the sheet when it starts. Escape on step 2 is
  // expected to close the whole sheet, not to go back to step 1, and to return to the button on
  // the page beneath.
  test::findByName(*wizard, "Back", true)->grab_focus();
  walkModal(nav, page.newButton(), "new connection sheet");
}

struct ManagerKeys : AccountKeys {
  void SetUp() override {
    // The base fixture is set up first, as the libraries are added on top of what it prepares.
    AccountKeys::SetUp();
    // Gives the libraries "A", "B" and "C", with 0, 1 and 2 as the second argument.
    for (int i = 0; i < 3; ++i) addLibrary(std::string(1, char('A' + i)), i);
  }
  // ASSERT works only in functions that return void, so the steps here use EXPECT and a failed one
  // does not stop those after it.
  ConnectionManagerPage& openManager() {
    startOnSettings();
    EXPECT_TRUE(open("My Connections", "ConnectionsPage"));
    auto& list = shownAs<ConnectionsPage>()->list();
    EXPECT_TRUE(pumpUntil([&] { return list.cards().size() == 1; }));
    EXPECT_TRUE(activate(list.cards()[0]->openButton()));
    EXPECT_TRUE(waitForPage("ConnectionManager"));
    auto& m = *shownAs<ConnectionManagerPage>();
    EXPECT_TRUE(pumpUntil([&] { return m.settled() && m.cards().size() == 3; }));
    test::settle();
    return m;
  }
};

TEST_F(ManagerKeys, TheManagerAndItsRenameAndDeleteDialogs) {
  auto& m = openManager();
  walkAndRead(m, "connection manager");
  screenshot("account-keys-manager.png");

  struct Dialog {
    const char* name;
    // A pointer to the card's getter, so one loop serves both buttons; `name` is the dialog's page
    // name and also the label on failures.
    Gtk::Button& (LibraryCard::*button)();
  } dialogs[] = {{"Edit Library", &LibraryCard::renameButton}, {"Confirm Delete", &LibraryCard::deleteButton}};
  for (const auto& d : dialogs) {
    // The middle one of three cards, so it has a neighbour on either side that the focus could
    // wrongly land on.
    Gtk::Button& opener = (m.cards()[1]->*d.button)();
    ASSERT_TRUE(activate(opener)) << d.name;
    ASSERT_TRUE(pumpUntil([&] { return rootTop(d.name) != nullptr; })) << d.name;
    walkModal(router().rootNavigator(), opener, d.name);
  }
  // Gives a request sent by mistake time to reach the server before its records are counted.
  test::pumpFor(100);
  EXPECT_EQ(server->records("library").size(), 3u) << "Escape changes nothing";
}

TEST_F(ManagerKeys, TheLibrarySheetsOfTheManager) {
  auto& m = openManager();
  auto& nav = *Navigator::of(m);

  ASSERT_TRUE(activate(m.addButton()));
  ASSERT_TRUE(pumpUntil([&] { return nav.top()->get_name() == "CreateNewLibrary"; }));
  auto& form = *dynamic_cast<CreateNewLibraryPage*>(nav.top());
  ASSERT_TRUE(pumpUntil([&] { return form.folderSelector().row("Movie - top") != nullptr; }));
  // Type and folder are chosen so that the name is what is missing when "Save" is pressed. Clicks
  // will do for this preparation; the keyboard part is walkModal.
  ASSERT_TRUE(click(*form.typeChip("Video")));
  ASSERT_TRUE(click(*form.folderSelector().row("Movie - top")));
  ASSERT_TRUE(click(form.saveButton()));  // no name: the field's error shows
  ASSERT_TRUE(test::showsText(form, "Please enter a library name"));
  screenshot("account-keys-create-library.png");
  // The field's error is still showing, so the contrast check in the walk reads it as well.
  walkModal(nav, m.addButton(), "create library sheet");

  ASSERT_TRUE(activate(m.autoImportButton()));
  ASSERT_TRUE(pumpUntil([&] { return nav.top()->get_name() == "AutoImportSheet"; }));
  auto* panel = dynamic_cast<AutoImportPanel*>(test::findByName(*nav.top(), "AutoImport"));
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return panel->folderCheck("Movie - top") != nullptr; }));
  ASSERT_TRUE(click(*panel->folderCheck("Movie - top")));
  screenshot("account-keys-auto-import.png");
  walkModal(nav, m.autoImportButton(), "auto import sheet");
}

struct DownloadsKeys : AccountKeys {
  peers::DownloadServer files;
  void SetUp() override {
    AccountKeys::SetUp();
    // Put in place before the test calls start(), so that the page and the test work with the same
    // service.
    DownloadService::setInstance(std::make_shared<DownloadService>(Downloader::create(testing::quickOptions(dir))));
  }
};

TEST_F(DownloadsKeys, TheDownloadsTabWithARowOfEveryColour) {
  files.serve("/done.mp4", peers::ServedFile{.body = peers::DownloadServer::pattern(64 * 1024, 1)});
  // Status 500 ends as failed. "/missing.mp4", asked for below, is not served at all and ends as
  // notFound.
  files.serve("/broken.mp4", peers::ServedFile{.body = "x", .status = 500});
  // Slow enough to be paused while it runs.
  files.serve("/slow.mp4", peers::ServedFile{.body = peers::DownloadServer::pattern(1 << 20, 2), .chunkDelayMs = 50,
                                             .chunkSize = 4 * 1024});
  start({}, &account);
  ASSERT_TRUE(router().go("/downloads"));
  ASSERT_TRUE(waitForPage("DownloadPage"));
  auto service = DownloadService::instance();
  auto statusOf = [&](const std::string& id) {
    auto r = blockOn(service->getById(id));
    // An unknown id reads as canceled, a status no wait below looks for, so a missing task keeps
    // the wait going instead of passing for a match.
    return r ? r->status : TaskStatus::canceled;
  };
  auto slow = testing::taskFor("slow", files.url("/slow.mp4"), "Slow.mp4");
  blockOn(service->startDownload(slow));
  // 1 MiB in chunks of 4 KiB makes 256 chunks, and at 50 ms each about 12.8 seconds, which leaves
  // time to see the task running and pause it. A pause sent earlier might find nothing to pause.
  ASSERT_TRUE(pumpUntil([&] { return statusOf("slow") == TaskStatus::running; }));
  blockOn(service->pauseDownload(slow));
  // Green, red, grey and orange status lines.
  blockOn(service->startDownload(testing::taskFor("done", files.url("/done.mp4"), "Done.mp4")));
  blockOn(service->startDownload(testing::taskFor("broken", files.url("/broken.mp4"), "Broken.mp4")));
  blockOn(service->startDownload(testing::taskFor("gone", files.url("/missing.mp4"), "Gone.mp4")));
  // All four must hold at once, so that the page is refreshed when the tasks have come to rest and
  // each status line has its final colour.
  ASSERT_TRUE(pumpUntil([&] {
    return statusOf("slow") == TaskStatus::paused && statusOf("done") == TaskStatus::complete &&
           statusOf("broken") == TaskStatus::failed && statusOf("gone") == TaskStatus::notFound;
  })) << int(statusOf("slow")) << " " << int(statusOf("done")) << " " << int(statusOf("broken")) << " "
      << int(statusOf("gone"));
  auto& page = *shownAs<DownloadPage>();
  page.state().refreshDownloads();  // tasks started elsewhere show at the next refresh
  ASSERT_TRUE(pumpUntil([&] {
    auto items = test::findAllByName(page, "download-item", true);
    // Four rows alone could still show earlier statuses, so two of the final texts are waited for
    // as well.
    return items.size() == 4 && test::showsText(page, "Paused") && test::showsText(page, "Downloaded");
  }));
  for (int width : {1280, 700}) {
    ASSERT_TRUE(resizeTo(width));
    walkAndRead(page, "downloads at " + std::to_string(width));
  }
  screenshot("account-keys-downloads.png");

  // The floating button opens its dialog from the keyboard, and Escape hands the focus back.
  auto* fab = test::findAs<Gtk::Button>(page, "New Download", true);
  ASSERT_TRUE(fab && activate(*fab));
  ASSERT_TRUE(pumpUntil([&] { return rootTop("DownloadDialog") != nullptr; }));
  test::settle();
  ASSERT_NE(window().get_focus(), nullptr);
  EXPECT_TRUE(window().get_focus()->is_ancestor(*rootTop("DownloadDialog")));
  expectTabReachesEveryControl(*rootTop("DownloadDialog"));
  expectReadableIn(*rootTop("DownloadDialog"), "new download dialog");
  ASSERT_TRUE(test::pressKey(window(), GDK_KEY_Escape));
  // rootTop looks at what is on top now and gives null once the dialog has left, so the wait does
  // not touch the closed page.
  ASSERT_TRUE(pumpUntil([&] { return rootTop("DownloadDialog") == nullptr; }));
  test::settle();
  EXPECT_EQ(window().get_focus(), fab);
}

}  // namespace
}  // namespace korvel::appui
