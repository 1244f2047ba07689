// The real connect dialog on the offscreen platform, driven as a user drives
// it: typing into its inputs and pressing its buttons, over real server and
// profile files in a temporary home.

#include "ui/components/connect/connect_view.h"

#include <chrono>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "core/config/edits.h"
#include "core/config/memory_credential_store.h"
#include "ui/components/connect/dialog_host.h"
#include "ui/qt_app.h"
#include "ui/view_kit/text.h"

namespace korvel::ui::connect {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Each test gets a temporary home from the base class and drives one dialog at a time through the
// helpers below. The helpers that press or type end in settle(), so an expectation placed after
// one of them sees the result of any file task it started. What the dialog reports to its owner
// gathers in events_.
class ConnectViewTest : public config::test::MemoryStoreHome {
 protected:
  // Qt needs its application object before the first widget is built, so qt_app() is called here
  // and not in open().
  void SetUp() override {
    MemoryStoreHome::SetUp();
    korvel::test::qt_app();
  }

  // The starting state is made from the home directory at this moment, so servers and profiles a
  // test wants listed from the start are written before the call. events_ is not emptied, so
  // events from an earlier dialog in the same test would remain.
  void open() {
    dialog_ = std::make_unique<test::DialogHost>(State::opening(korvel_home()),
                                                 [this](const Event& e) { events_.push_back(e); });
    dialog_->resize(800, 600);
    // find() and button() accept only visible widgets, and nothing counts as visible until the
    // dialog is shown.
    dialog_->show();
    settle();
  }

  // Lets queued results arrive and replaced pages go.
  void settle() {
    // The limit turns a task that never finishes into a failed expectation after ten seconds
    // instead of a test that hangs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The body runs at least once, so a press that starts no file task still gets its events
    // handled.
    do {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      // processEvents() alone does not carry out deleteLater() when no event loop is running.
      // Without this call a replaced page would linger, and its inputs could still be found by
      // name.
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } while (dialog_->pending_tasks() > 0 && std::chrono::steady_clock::now() < deadline);
    // A fatal assertion leaves only the helper it stands in. The test is marked as failed, but its
    // next line still runs.
    ASSERT_EQ(dialog_->pending_tasks(), 0) << "a file task never answered";
  }

  template <class W>
  W* find(const QString& name) {
    // Null means either that no such widget exists or that the first one with this name is hidden,
    // so tests use it to check that something is not offered to the user.
    auto* w = dialog_->findChild<W*>(name);
    return w != nullptr && w->isVisible() ? w : nullptr;
  }
  QLineEdit* input(std::string_view id) { return find<QLineEdit>(view_kit::qt(id)); }
  QPlainTextEdit* editor() { return find<QPlainTextEdit>(view_kit::qt(kOnConnectInput)); }

  QPushButton* button(const QString& text) {
    for (auto* b : dialog_->findChildren<QPushButton*>()) {
      // Qt writes a literal ampersand in a button text as "&&", so "Save && add profile" is
      // matched by "Save & add profile". The replacement works on a copy because replace() changes
      // its string in place. When several visible buttons share a text, the first one found is
      // returned.
      if (b->isVisible() && QString(b->text()).replace("&&", "&") == text) return b;
    }
    return nullptr;
  }
  void press(const QString& text) {
    QPushButton* b = button(text);
    ASSERT_NE(b, nullptr) << "no button " << text.toStdString();
    // A disabled button ignores clicks, so this check reports the cause here rather than as a
    // puzzling mismatch later in the test.
    ASSERT_TRUE(b->isEnabled()) << text.toStdString();
    QTest::mouseClick(b, Qt::LeftButton);
    settle();
  }
  // For buttons looked up by object name with find(), whose null result for an absent or hidden
  // button is caught here.
  void press(QPushButton* b) {
    ASSERT_NE(b, nullptr);
    QTest::mouseClick(b, Qt::LeftButton);
    settle();
  }
  void type(std::string_view id, const QString& text) {
    QLineEdit* field = input(id);
    ASSERT_NE(field, nullptr) << "no input " << id;
    field->setFocus();
    // Keys go in at the cursor and are added to what the field holds, unless text is selected, in
    // which case they replace it. An empty text sends no keys, so the dialog hears of no change.
    QTest::keyClicks(field, text);
    settle();
  }
  void enter(std::string_view id) {
    // Return in a field stands for submitting the form from the keyboard, without its button.
    QTest::keyClick(input(id), Qt::Key_Return);
    settle();
  }
  // Types lines into the on-connect editor, Return between them.
  void type_on_connect(std::initializer_list<QString> lines) {
    QPlainTextEdit* e = editor();
    ASSERT_NE(e, nullptr);
    e->setFocus();
    bool first = true;
    for (const QString& line : lines) {
      // Return comes before every line but the first, so {"hero", "$PASSWORD"} leaves
      // "hero\n$PASSWORD" with no newline at the end.
      if (!first) QTest::keyClick(e, Qt::Key_Return);
      first = false;
      QTest::keyClicks(e, line);
    }
    settle();
  }

  // Every visible label's text, in widget order.
  std::vector<std::string> shown_texts() {
    std::vector<std::string> out;
    for (auto* label : dialog_->findChildren<QLabel*>()) {
      if (label->isVisible() && !label->text().isEmpty()) out.push_back(label->text().toStdString());
    }
    return out;
  }
  // The whole label text must match, not a part of it, so a text split over two labels has to be
  // checked piece by piece.
  bool shows(const std::string& text) { return std::ranges::count(shown_texts(), text) > 0; }
  std::string focused() {
    // Asking the dialog, not the application, gives the child that last took focus even if the
    // offscreen window is not the active one.
    QWidget* f = dialog_->focusWidget();
    return f == nullptr ? "" : f->objectName().toStdString();
  }

  std::unique_ptr<test::DialogHost> dialog_;
  std::vector<Event> events_;
};

// The whole first run in one pass: the saved server leads straight to the profile form, and the
// saved profile leads to a page that can connect. Results are checked on disk and in the
// credential store as well as on screen.
TEST_F(ConnectViewTest, AFirstTimeUserAddsAServerAndAProfileAndConnects) {
  open();
  EXPECT_TRUE(shows("Add a server to get started"));
  EXPECT_TRUE(shows("No servers yet."));
  press("Add your first server");
  EXPECT_TRUE(shows("Add server"));
  EXPECT_EQ(focused(), kServerNameInput);

  type(kServerNameInput, "Emberfall");
  type(kServerHostInput, "mud.example");
  type(kServerPortInput, "4000");
  enter(kServerPortInput);

  EXPECT_EQ(config::load_server(korvel_home(), "Emberfall")->config.host, "mud.example");
  EXPECT_TRUE(shows("Add profile"));
  EXPECT_TRUE(shows(" · Emberfall"));
  EXPECT_EQ(focused(), kProfileNameInput);
  ASSERT_NE(find<QPushButton>("connect-server-Emberfall"), nullptr);
  EXPECT_FALSE(find<QPushButton>("connect-server-Emberfall")->isEnabled()) << "no switching servers mid-form";

  type(kProfileNameInput, "hero");
  type(kProfileDescriptionInput, "The hero");
  EXPECT_TRUE(
      shows("Auto-login text is stored in plain text on this device. Use $PASSWORD to insert a password "
            "securely."));
  EXPECT_EQ(input(kPasswordInput), nullptr) << "no password without $PASSWORD";
  // The address is kept to compare after typing. A rebuilt editor would lose the cursor and undo
  // history, even if its text were restored.
  QPlainTextEdit* typed_into = editor();
  type_on_connect({"hero", "$PASSWORD"});
  EXPECT_EQ(editor(), typed_into) << "typing must not rebuild the editor";
  EXPECT_TRUE(shows("Auto-login text is stored in plain text; the $PASSWORD value is kept in your system keyring."));
  ASSERT_NE(input(kPasswordInput), nullptr);
  EXPECT_EQ(input(kPasswordInput)->echoMode(), QLineEdit::Password);
  type(kPasswordInput, "s3cret");
  press("Create profile");

  // The profile file holds the literal $PASSWORD, and the real value is found only in the
  // credential store checked next.
  EXPECT_EQ(config::load_profile(korvel_home(), "Emberfall", "hero")->config,
            (config::ProfileConfig{"The hero", "hero\n$PASSWORD"}));
  EXPECT_EQ(store().entries.at(config::profile_password_account("Emberfall", "hero")), "s3cret");
  EXPECT_TRUE(shows("Emberfall"));
  EXPECT_TRUE(shows("mud.example : 4000"));
  EXPECT_TRUE(shows("The hero"));
  EXPECT_TRUE(find<QPushButton>("connect-server-Emberfall")->isEnabled());

  press("Connect");
  press("Offline");
  // Both buttons name the same server and profile and differ only in the kind of event, and the
  // order must match the order of the presses.
  EXPECT_THAT(events_,
              ElementsAre(Event(event::Connect{"Emberfall", "hero"}), Event(event::OpenOffline{"Emberfall", "hero"})));
}

TEST_F(ConnectViewTest, ValidationErrorsAreShownInTheForms) {
  open();
  press("+ New Server");
  struct Case {
    QString name, host, port;
    std::string error;
  } cases[] = {
      {"mud", "mud.example", "70000", "Invalid port number. Must be between 1 and 65535."},
      {"mud", "", "4000", "Configuration error: host: Host cannot be empty"},
      {"", "mud.example", "4000", "Server name cannot be empty."},
      {"my mud", "mud.example", "4000",
       "Failed to create server: Invalid server name: 'my mud'. Use only alphanumeric, underscore, or hyphen."},
  };
  // The form stays open between cases, because each attempt is refused and leaves its values in
  // place.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    for (auto id : {kServerNameInput, kServerHostInput, kServerPortInput}) input(id)->clear();
    // Without these messages the third case, which types no name, would still carry "mud" from the
    // second and create a valid server instead of failing.
    dialog_->send(ServerFieldChanged{ServerField::Name, ""});  // the clear() above sends nothing
    dialog_->send(ServerFieldChanged{ServerField::Host, ""});
    dialog_->send(ServerFieldChanged{ServerField::Port, ""});
    type(kServerNameInput, c.name);
    type(kServerHostInput, c.host);
    type(kServerPortInput, c.port);
    press("Save & add profile");
    EXPECT_TRUE(shows(c.error));
    EXPECT_EQ(input(kServerPortInput)->text(), c.port) << "the form keeps what was typed";
  }
  press("Cancel");
  // None of the four refused attempts may have left a server behind.
  EXPECT_TRUE(config::list_servers(korvel_home())->empty());

  ASSERT_TRUE(config::create_server(korvel_home(), "mud", {"mud.example", 4000, {}, false}));
  // The server was created behind the dialog's back, so a new dialog is opened to read it from
  // disk.
  dialog_.reset();
  open();
  press("+ New Profile");
  type_on_connect({"$PASSWORD"});
  press("Create profile");
  // The name is missing too, but the password is reported first. The name error appears only once
  // a password has been typed.
  EXPECT_TRUE(shows("Enter a password for $PASSWORD, or remove $PASSWORD from the auto-login text."));
  type(kPasswordInput, "pw");
  EXPECT_FALSE(shows("Enter a password for $PASSWORD, or remove $PASSWORD from the auto-login text."));
  press("Create profile");
  EXPECT_TRUE(shows("Profile name cannot be empty."));
}

TEST_F(ConnectViewTest, ServersAndProfilesAreEditedAndDeleted) {
  // The third field, "wiki.example", is never touched in the form, so it can show below that
  // saving an edit keeps settings the user did not change.
  ASSERT_TRUE(config::create_server(korvel_home(), "mud", {"mud.example", 4000, {"wiki.example"}, false}));
  ASSERT_TRUE(config::create_profile(korvel_home(), "mud", "hero", {"", "hero\n$PASSWORD"}));
  ASSERT_TRUE(config::store_profile_password(korvel_home(), "mud", "hero", "old"));
  open();

  press(find<QPushButton>("connect-edit-server"));
  EXPECT_TRUE(shows("Edit server"));
  EXPECT_EQ(input(kServerNameInput), nullptr) << "a server's name cannot change";
  EXPECT_EQ(input(kServerHostInput)->text(), "mud.example");
  // Selecting first makes the typed text replace the old value. Otherwise port 4000 followed by
  // "23" would become a longer number instead of 23.
  input(kServerHostInput)->selectAll();
  type(kServerHostInput, "new.example");
  input(kServerPortInput)->selectAll();
  type(kServerPortInput, "23");
  press("Save");
  EXPECT_TRUE(shows("new.example : 23"));
  EXPECT_EQ(config::load_server(korvel_home(), "mud")->config,
            (config::ServerConfig{"new.example", 23, {"wiki.example"}, false}));

  press(find<QPushButton>("connect-edit-profile"));
  EXPECT_TRUE(shows("Edit profile"));
  EXPECT_TRUE(shows("Password saved"));
  // A stored password is only announced as saved. The input appears after Change is pressed.
  EXPECT_EQ(input(kPasswordInput), nullptr);
  press("Change");
  ASSERT_NE(input(kPasswordInput), nullptr);
  EXPECT_EQ(focused(), kPasswordInput);
  type(kPasswordInput, "new");
  press("Save");
  EXPECT_EQ(store().entries.at(config::profile_password_account("mud", "hero")), "new");

  press(find<QPushButton>("connect-edit-profile"));
  press("Delete profile");
  EXPECT_TRUE(shows("Are you sure you want to delete profile 'hero'?"));
  press("Yes, delete this profile");
  EXPECT_FALSE(fs::exists(home() / "mud/profiles/hero"));
  // Deleting a profile must take its stored password along, or the entry would outlive the profile
  // it belongs to.
  EXPECT_FALSE(store().entries.contains(config::profile_password_account("mud", "hero")));
  EXPECT_TRUE(shows("Add a profile to connect"));
  // Two buttons can carry this text, and only the one at the foot of the list has an object name,
  // so an empty name tells them apart.
  EXPECT_EQ(button("+ New Profile")->objectName(), "") << "the empty list's prompt, not the foot button";

  press(find<QPushButton>("connect-edit-server"));
  press("Delete server");
  EXPECT_TRUE(shows("Are you sure you want to delete the server 'mud'? This cannot be undone."));
  press("Yes, delete this server");
  EXPECT_FALSE(fs::exists(home() / "mud"));
  EXPECT_TRUE(shows("Add a server to get started"));
}

TEST_F(ConnectViewTest, WithoutAKeyringTheUserIsToldWhereThePasswordIs) {
  ASSERT_TRUE(config::create_server(korvel_home(), "mud", {"mud.example", 4000, {}, false}));
  open();
  // The store is switched off only after the dialog has opened, so saving the profile is the step
  // that meets the missing keyring.
  store().available = false;
  press("+ New Profile");
  type(kProfileNameInput, "hero");
  type_on_connect({"$PASSWORD"});
  type(kPasswordInput, "pw");
  enter(kPasswordInput);
  EXPECT_TRUE(shows("The password for 'hero' is kept in a local file because no system keyring was reachable."));
  EXPECT_TRUE(fs::exists(home() / "mud/profiles/hero/.password"));
  // The notice goes with the next step the user takes.
  press(find<QPushButton>("connect-edit-profile"));
  // Cancel returns to the page that showed the notice, so its absence there means it was dropped,
  // not merely hidden behind the form.
  press("Cancel");
  EXPECT_FALSE(shows("The password for 'hero' is kept in a local file because no system keyring was reachable."));
}

TEST_F(ConnectViewTest, TheProfileListFollowsTheSelectedServer) {
  for (const char* name : {"alpha", "beta"}) {
    ASSERT_TRUE(config::create_server(korvel_home(), name, {"mud.example", 4000, {}, false}));
  }
  // "zed" is created before "amy", so a list in creation order would fail the position check
  // below.
  ASSERT_TRUE(config::create_profile(korvel_home(), "beta", "zed", {"", ""}));
  ASSERT_TRUE(config::create_profile(korvel_home(), "beta", "amy", {"Healer", ""}));
  open();
  press(find<QPushButton>("connect-server-beta"));
  ASSERT_NE(find<QWidget>("connect-profile-amy"), nullptr);
  ASSERT_NE(find<QWidget>("connect-profile-zed"), nullptr);
  // A smaller y is higher on the page, so amy must stand above zed.
  EXPECT_LT(find<QWidget>("connect-profile-amy")->y(), find<QWidget>("connect-profile-zed")->y());
  EXPECT_TRUE(shows("Healer"));
  EXPECT_NE(find<QPushButton>("connect-new-profile-foot"), nullptr);

  press(find<QPushButton>("connect-server-alpha"));
  EXPECT_TRUE(shows("Add a profile to connect"));
  // An empty list offers its own prompt in place of the foot button.
  EXPECT_EQ(find<QPushButton>("connect-new-profile-foot"), nullptr);
}

}  // namespace
}  // namespace korvel::ui::connect

namespace korvel::ui::connect {
namespace {

// Pages drawn straight from a state, for the cases a user cannot easily
// stop at (a list still loading, a list that failed to load).
class ConnectPagesTest : public korvel::test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    korvel::test::qt_app();
  }

  // The result has a selected server but no entry in profiles_by_server and no load under way.
  // Tests add just the fields their case needs.
  State with_server(std::string name) {
    State s(korvel_home());
    s.servers.push_back(Server{name, home() / name, config::ServerConfig{"mud.example", 4000, {}, false}});
    // The name is moved only here, after the line above has used it twice.
    s.selected_server = std::move(name);
    return s;
  }

  // The visible labels after drawing `state`.
  std::vector<std::string> draw(const State& state) {
    // Messages from the view are dropped, so the state changes only when a test changes it. Each
    // call builds a new view and destroys the previous one.
    view_ = std::make_unique<ConnectView>([](Message) {});
    view_->resize(800, 600);
    view_->render(state);
    view_->show();
    QApplication::processEvents();
    std::vector<std::string> out;
    for (auto* label : view_->findChildren<QLabel*>()) {
      if (label->isVisible() && !label->text().isEmpty()) out.push_back(label->text().toStdString());
    }
    return out;
  }
  // Looks at the view made by the latest draw(), which must have been called first.
  bool visible(const char* name) {
    auto* w = view_->findChild<QWidget*>(name);
    return w != nullptr && w->isVisible();
  }

  std::unique_ptr<ConnectView> view_;
};

TEST_F(ConnectPagesTest, TheProfileListShowsLoadingFailureAndUnknownServers) {
  using ::testing::Contains;
  using ::testing::Not;
  State loading = with_server("mud");
  loading.profiles_by_server["mud"] = {Profile{"hero", {}, {}}};
  // The list and the load name the same server, and the load must win, so the profile stays
  // hidden.
  loading.loading_profiles_for = "mud";
  auto shown = draw(loading);
  EXPECT_FALSE(visible("connect-profile-hero")) << "an older list is not shown while loading";
  EXPECT_THAT(shown, Not(Contains("Couldn't load profiles for this server.")));

  // A selected server with neither a list nor a running load is how a failed load looks in the
  // state.
  State failed = with_server("mud");
  EXPECT_THAT(draw(failed), Contains("Couldn't load profiles for this server."));
  EXPECT_FALSE(visible("connect-new-profile-foot"));

  State unknown = with_server("mud");
  unknown.selected_server = "gone";
  // The empty list rules out the load failure page, leaving the missing server entry as the thing
  // to report.
  unknown.profiles_by_server["gone"] = {};
  EXPECT_THAT(draw(unknown), Contains("Server details not found?"));

  State unselected = with_server("mud");
  unselected.selected_server.reset();
  unselected.server_error = "Failed to delete server: busy";
  shown = draw(unselected);
  EXPECT_THAT(shown, Contains("Select a server from the list."));
  EXPECT_THAT(shown, Not(Contains("Failed to delete server: busy"))) << "server errors belong to the server pages";
}

TEST_F(ConnectPagesTest, ThePasswordLineFollowsTheTextAndTheStoredPassword) {
  // The first three fields go into the state and the last two are what must be visible. With
  // "hero" alone nothing is shown, even though a password is saved, because the text does not use
  // it. With $PASSWORD and a saved password, the saved line gives way to the input once
  // password_input_visible is set.
  struct Case {
    const char* on_connect;
    bool saved, input_visible;
    bool shows_saved, shows_input;
  } cases[] = {
      {"hero", true, false, false, false},
      {"hero\n$PASSWORD", true, false, true, false},
      {"hero\n$PASSWORD", true, true, false, true},
      {"$PASSWORD", false, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} saved={} input={}", c.on_connect, c.saved, c.input_visible));
    State s = with_server("mud");
    s.profiles_by_server["mud"] = {Profile{"hero", {}, {}}};
    s.profile_action = ProfileCrudAction::edit("hero");
    s.on_connect = c.on_connect;
    s.password_saved = c.saved;
    s.password_input_visible = c.input_visible;
    const auto shown = draw(s);
    EXPECT_EQ(visible("connect-password-saved"), c.shows_saved);
    EXPECT_EQ(visible("connect-profile-password"), c.shows_input);
    EXPECT_FALSE(view_->findChild<QWidget*>("connect-server-mud")->isEnabled());
  }
}

TEST_F(ConnectPagesTest, APageIsBuiltAgainForANewShapeButItsValuesAreSetInPlace) {
  State s = with_server("mud");
  s.server_action = ServerCrudAction::create();
  s.server_host = "mud.example";
  draw(s);
  // QPointer turns null when its widget is destroyed, so the test can ask whether the field
  // survived without touching freed memory.
  QPointer<QLineEdit> host = view_->findChild<QLineEdit*>(view_kit::qt(kServerHostInput));
  ASSERT_FALSE(host.isNull());
  // Setting a line edit's text normally moves the cursor to the end, so a cursor still at 3 after
  // the new host arrives shows that the user's place is kept.
  host->setCursorPosition(3);

  s.server_host = "mud.example.org";
  s.server_error = "Failed to create server: busy";
  s.servers.push_back(Server{"dune", home() / "dune", config::ServerConfig{"dune.example", 23, {}, false}});
  view_->render(s);
  // Forces any pending deletion through. Without it, a page already replaced would still be alive
  // and the check below would pass wrongly.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_FALSE(host.isNull()) << "new values and another server leave the form as it is";
  EXPECT_EQ(host->text(), "mud.example.org");
  EXPECT_EQ(host->cursorPosition(), 3);
  auto* error = view_->findChild<QLabel*>("connect-error-line");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->text(), "Failed to create server: busy");

  // Going from create to edit changes the kind of form, not just its values, so a new host field
  // must exist under the same name.
  s.server_action = ServerCrudAction::edit("mud");
  view_->render(s);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(host.isNull()) << "the edit form is another page";
  EXPECT_NE(view_->findChild<QLineEdit*>(view_kit::qt(kServerHostInput)), nullptr);
}

}  // namespace
}  // namespace korvel::ui::connect
