// The connect dialog's logic without a display: real server and profile
// files in a temporary home, passwords in an in-memory credential store that
// can be switched off to reach the fallback files.

#include "ui/components/connect/connect.h"

#include <sys/stat.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/config/edits.h"
#include "core/config/fallback_secret.h"
#include "core/config/memory_credential_store.h"
#include "core/config/settings.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "ui/components/connect/connect_driver.h"
#include "ui/components/connect/server/server_form.h"

namespace korvel::ui::connect {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The configuration most tests write. Comparing a loaded server with it checks host, port and the
// remaining fields at once.
const config::ServerConfig kMud{"mud.example", 4000, {}, false};

// Keeps the order of the list, so a comparison with ElementsAre checks the sorting as well as the
// contents.
std::vector<std::string> names(const std::vector<Server>& servers) {
  std::vector<std::string> out;
  for (const auto& s : servers) out.push_back(s.name);
  return out;
}
std::vector<std::string> names(const std::vector<Profile>& profiles) {
  std::vector<std::string> out;
  for (const auto& p : profiles) out.push_back(p.name);
  return out;
}

// Returns the permission bits alone. A file that cannot be examined gives 0, so a missing file
// fails a comparison with 0600 instead of passing unnoticed.
mode_t file_mode(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// Lets a test look into both places where a password can rest, without asking the dialog: the
// entries of the in-memory store and the path of the fallback file. Setting store().available to
// false makes the store refuse calls, which steers passwords to the file.
class ConnectTest : public config::test::MemoryStoreHome {
 protected:
  fs::path password_file(const std::string& server, const std::string& profile) const {
    return home() / server / "profiles" / profile / ".password";
  }
  // Looks in the store's map itself rather than calling its read function, under the same account
  // name the code uses for this server and profile.
  std::optional<std::string> keyring(const std::string& server, const std::string& profile) {
    auto it = store().entries.find(config::profile_password_account(server, profile));
    if (it == store().entries.end()) return std::nullopt;
    return it->second;
  }
  // A dialog opened over a home with server "mud" and its profiles.
  test::Driver open_with_profiles(std::initializer_list<std::pair<const char*, config::ProfileConfig>> profiles) {
    // EXPECT is used because ASSERT returns without a value, which a function that returns a
    // Driver cannot do.
    EXPECT_TRUE(config::create_server(korvel_home(), "mud", kMud));
    for (const auto& [name, profile_config] : profiles)
      EXPECT_TRUE(config::create_profile(korvel_home(), "mud", name, profile_config));
    // "mud" is the only server, so opening selects it and reads its profiles. Tests can send
    // profile messages straight away.
    return test::Driver{State::opening(korvel_home())};
  }
  // Fills and submits the profile form that is open.
  void create_profile(test::Driver& d, const std::string& name, const std::string& on_connect,
                      const std::string& password) {
    // This message opens the form, so none has to be open beforehand. Since send() runs every task
    // that follows, the profile has been written by the time this returns, or the state holds the
    // error.
    d.send(NewProfile{});
    d.send(ProfileFieldChanged{ProfileField::Name, name});
    d.send(OnConnectEdited{on_connect});
    d.send(PasswordChanged{password});
    d.send(SubmitProfileForm{});
  }
};

// The dialog's update never calls the credential store, whose unlock prompt
// may wait on the user: each call is a task (run off the interface thread)
// whose answer comes back as a message.
TEST_F(ConnectTest, CredentialStoreCallsRunAsTasksNotInTheUpdate) {
  // step() applies a message and leaves its task unrun, and finish() runs that task and what
  // follows. Comparing the store's call count between the two shows which half made the call.
  test::Driver d = open_with_profiles({{"hero", {"", "connect hero $PASSWORD"}}});
  // The setup stores a password itself, so the count is taken only after it.
  ASSERT_TRUE(config::store_profile_password(korvel_home(), "mud", "hero", "old"));
  const int before = store().calls;

  Update edit = d.step(EditProfile{"hero"});
  EXPECT_EQ(store().calls, before) << "opening the form asks the store in a task";
  EXPECT_FALSE(d.state.password_saved);
  d.finish(std::move(edit));
  EXPECT_TRUE(d.state.password_saved) << "the answer shows \"Password saved\"";
  EXPECT_FALSE(d.state.password_input_visible);

  const int at_clear = store().calls;
  Update clear = d.step(ClearPassword{});
  EXPECT_EQ(store().calls, at_clear);
  // Between the two halves the password is still stored; the update has only asked for its
  // removal.
  EXPECT_TRUE(keyring("mud", "hero"));
  d.finish(std::move(clear));
  EXPECT_FALSE(keyring("mud", "hero"));

  d.send(PasswordChanged{"n3w"});
  // Saving takes two tasks in a row. The first writes the profile and answers with one message,
  // and handling that message yields a second task that stores the password.
  Update submit = d.step(SubmitProfileForm{});
  auto saved = korvel::test::run_task(std::move(submit.task));
  ASSERT_EQ(saved.messages.size(), 1u);
  const int at_save = store().calls;
  Update stored = d.step(std::move(saved.messages.front()));
  EXPECT_EQ(store().calls, at_save) << "saving the profile stores its password in a task";
  // The field is already empty although the password is not stored yet, so the pending task must
  // carry its own copy.
  EXPECT_TRUE(d.state.password.empty());
  d.finish(std::move(stored));
  EXPECT_EQ(keyring("mud", "hero"), "n3w");
}

// Servers and profiles read by name without regard to case, the same at
// every opening (not in the folder's order); the dialog opens on the server
// used last while it is still there, else on the first.
TEST_F(ConnectTest, OpeningListsByNameAndSelectsTheServerUsedLast) {
  // With no servers on disk there is nothing to select, and opening still succeeds.
  EXPECT_THAT(State::opening(korvel_home()).servers, IsEmpty());
  EXPECT_FALSE(State::opening(korvel_home()).selected_server);

  // "mud" and "MUD" are separate servers whose names compare equal without case, so the expected
  // order below also fixes which of the two comes first.
  for (const char* name : {"mud", "Zork", "other", "Aardwolf", "MUD"})
    ASSERT_TRUE(config::create_server(korvel_home(), name, kMud));
  for (const char* name : {"zed", "Bob", "alice", "al"})
    ASSERT_TRUE(config::create_profile(korvel_home(), "other", name, {}));
  ASSERT_TRUE(config::create_profile(korvel_home(), "Aardwolf", "x", {}));

  State s = State::opening(korvel_home());
  EXPECT_THAT(names(s.servers), ElementsAre("Aardwolf", "MUD", "mud", "other", "Zork"));
  EXPECT_EQ(s.selected_server, "Aardwolf");
  EXPECT_FALSE(s.loading_profiles_for);
  ASSERT_EQ(s.profiles_by_server.size(), 1u) << "only the selected server's profiles are read";

  // The remembered server is selected although it is not first, and it is the one whose profiles
  // are read.
  const State used_last = State::opening(korvel_home(), std::string("other"));
  EXPECT_EQ(used_last.selected_server, "other");
  EXPECT_THAT(names(used_last.profiles_by_server.at("other")), ElementsAre("al", "alice", "Bob", "zed"));
  // A remembered name that no longer exists is passed over for the first server in the list.
  EXPECT_EQ(State::opening(korvel_home(), std::string("gone")).selected_server, "Aardwolf");
}

TEST_F(ConnectTest, UnreadableProfilesAtOpeningShowAsAnEmptyList) {
  ASSERT_TRUE(config::create_server(korvel_home(), "mud", kMud));
  // A plain file in place of the folder makes listing the profiles fail with a real error, which a
  // missing or empty folder might not.
  fs::remove_all(home() / "mud" / "profiles");
  korvel::test::write_text_file(home() / "mud" / "profiles", "not a folder");
  korvel::test::LogCapture log;
  State s = State::opening(korvel_home());
  ASSERT_EQ(s.selected_server, "mud");
  // The server has an entry in the map, an empty one. At opening the failure goes to the log and
  // not to the error line, unlike a failed load later on, which shows an error and leaves no
  // entry.
  EXPECT_THAT(s.profiles_by_server.at("mud"), IsEmpty());
  EXPECT_FALSE(s.profile_error);
  EXPECT_THAT(log.text(), HasSubstr("Failed to load profiles for 'mud': "));
}

// A server or profile whose file does not load stays in the lists, with why,
// instead of vanishing from the dialog; the rest still load.
TEST_F(ConnectTest, UnloadableServersAndProfilesAreListedWithTheirReason) {
  ASSERT_TRUE(config::create_server(korvel_home(), "mud", kMud));
  ASSERT_TRUE(config::create_server(korvel_home(), "broken", kMud));
  korvel::test::write_text_file(home() / "broken" / "server.json", "{not json");
  ASSERT_TRUE(config::create_profile(korvel_home(), "mud", "hero", {}));
  ASSERT_TRUE(config::create_profile(korvel_home(), "mud", "bad", {}));
  // This is valid JSON but not an object, so it fails at a later point than the broken server file
  // above, which does not parse at all.
  korvel::test::write_text_file(home() / "mud" / "profiles" / "bad" / "profile.json", "[]");

  State s = State::opening(korvel_home());
  ASSERT_EQ(s.servers.size(), 1u);
  ASSERT_EQ(s.unloadable_servers.size(), 1u);
  EXPECT_EQ(s.unloadable_servers[0].name, "broken");
  EXPECT_FALSE(s.unloadable_servers[0].reason.empty());
  EXPECT_THAT(names(s.profiles_by_server.at("mud")), ElementsAre("hero"));
  ASSERT_EQ(s.unloadable_profiles.at("mud").size(), 1u);
  EXPECT_EQ(s.unloadable_profiles.at("mud")[0].name, "bad");

  // Loaded later, as when another server is selected.
  Message loaded = perform(korvel_home(), task::LoadProfiles{"mud"});
  // This state was built without opening, so what it knows about "bad" can only have come with the
  // message.
  test::Driver d{State(korvel_home())};
  d.send(std::move(loaded));
  ASSERT_EQ(d.state.unloadable_profiles.at("mud").size(), 1u);
  EXPECT_EQ(d.state.unloadable_profiles.at("mud")[0].name, "bad");
}

TEST(ConnectPortTest, PortsAreReadAsTyped) {
  // Spaces around the number, one leading plus and leading zeros are accepted, while spaces inside
  // are not. 0 is read as a number here, and refusing it is left to the configuration check. 65536
  // is one more than 16 bits can hold.
  struct Case {
    const char* typed;
    std::optional<std::uint16_t> port;
  } cases[] = {{" 4000 ", 4000}, {"+23", 23},   {"0", 0},           {"65535", 65535}, {"0004000", 4000},
               {"65536", {}},    {"-1", {}},    {"23a", {}},        {"", {}},         {"+", {}},
               {"-", {}},        {"4 000", {}}, {"99999999999", {}}};
  for (const auto& c : cases) EXPECT_EQ(server::parse_port(c.typed), c.port) << '"' << c.typed << '"';
}

TEST_F(ConnectTest, TheServerFormSaysWhatIsWrongBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    const char* host;
    const char* port;
    const char* error;
  } cases[] = {
      {"mud", "mud.example", "4000x", "Invalid port number. Must be between 1 and 65535."},
      {"mud", "mud.example", "", "Invalid port number. Must be between 1 and 65535."},
      {"mud", "mud.example", "0", "Configuration error: port: Port must be between 1 and 65535"},
      {"mud", "  ", "4000", "Configuration error: host: Host cannot be empty"},
      {"", "", "4000", "Configuration error: host: Host cannot be empty"},
      {"   ", "mud.example", "4000", "Server name cannot be empty."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}/{}/{}", c.name, c.host, c.port));
    test::Driver d{State(korvel_home())};
    d.send(NewServer{});
    d.send(ServerFieldChanged{ServerField::Name, c.name});
    d.send(ServerFieldChanged{ServerField::Host, c.host});
    d.send(ServerFieldChanged{ServerField::Port, c.port});
    auto submitted = d.step(SubmitServerForm{});
    // An empty task means that the refusal came from the update itself, with no file operation
    // started.
    EXPECT_TRUE(submitted.task.empty());
    EXPECT_EQ(d.state.server_error, c.error);
    EXPECT_EQ(d.state.server_action, ServerCrudAction::create()) << "the form stays open as typed";
    EXPECT_EQ(d.state.server_port, c.port);
    // Any other message clears the error line.
    d.send(ServerFieldChanged{ServerField::Port, "4000"});
    EXPECT_FALSE(d.state.server_error);
  }
  // All the cases share one home, so an empty list here shows that none of them wrote a server.
  EXPECT_THAT(names(config::list_servers(korvel_home()).value()), IsEmpty());
}

TEST_F(ConnectTest, SaveAndAddProfileCreatesTheServerAndOpensItsProfileForm) {
  test::Driver d{State::opening(korvel_home())};
  d.send(NewServer{});
  EXPECT_THAT(d.focus, ElementsAre(kServerNameInput));
  // The three fields carry spaces and the port a plus sign. The server saved under "Mud_2" must
  // equal kMud, so all of that is removed before writing.
  d.send(ServerFieldChanged{ServerField::Name, " Mud_2 "});
  d.send(ServerFieldChanged{ServerField::Host, " mud.example "});
  d.send(ServerFieldChanged{ServerField::Port, " +4000 "});

  // The update and its task are run apart here, so the disk can be checked between them.
  auto submitted = d.step(SubmitServerForm{});
  EXPECT_FALSE(config::load_server(korvel_home(), "Mud_2")) << "written by the task, not the update";
  auto created = korvel::test::run_task(std::move(submitted.task));
  ASSERT_EQ(created.messages.size(), 1u);
  EXPECT_EQ(config::load_server(korvel_home(), "Mud_2")->config, kMud);

  // Forgets the focus request from opening the server form, so that only the one caused by the
  // creation is compared.
  d.focus.clear();
  // Handling this one message closes and empties the server form, selects the new server, opens a
  // profile form for it and asks for its profiles. send() also runs that last load, which is why
  // nothing is pending below.
  d.send(std::move(created.messages[0]));
  EXPECT_FALSE(d.state.server_action);
  EXPECT_TRUE(d.state.server_name.empty() && d.state.server_host.empty() && d.state.server_port.empty());
  EXPECT_EQ(d.state.selected_server, "Mud_2");
  EXPECT_THAT(names(d.state.servers), ElementsAre("Mud_2"));
  EXPECT_EQ(d.state.profile_action, ProfileCrudAction::create());
  EXPECT_TRUE(d.state.password_input_visible);
  EXPECT_THAT(d.focus, ElementsAre(kProfileNameInput));
  EXPECT_FALSE(d.state.loading_profiles_for) << "the new server's (empty) list has loaded";
  EXPECT_THAT(d.state.profiles_by_server.at("Mud_2"), IsEmpty());

  // A refused name comes back from the file operation into the form.
  d.send(NewServer{});
  d.send(ServerFieldChanged{ServerField::Name, "my mud"});
  // Host and port are valid here, so the form lets the name through and the error has to come from
  // the file operation. The typed name stays for the user to correct.
  d.send(ServerFieldChanged{ServerField::Host, "h"});
  d.send(ServerFieldChanged{ServerField::Port, "23"});
  d.send(SubmitServerForm{});
  EXPECT_EQ(d.state.server_error,
            "Failed to create server: Invalid server name: 'my mud'. Use only alphanumeric, underscore, or hyphen.");
  EXPECT_EQ(d.state.server_name, "my mud");
  EXPECT_EQ(d.state.server_action, ServerCrudAction::create());
}

TEST_F(ConnectTest, TheServerListIsSortedOnlyOnceAServerIsCreated) {
  test::Driver d{State(korvel_home())};
  // The list is set by hand in the wrong order. An update replaces its entry in place, so "zeta"
  // stays in front; a creation sorts the whole list, the old entries included.
  d.state.servers = {Server{"zeta", {}, kMud}, Server{"alpha", {}, kMud}};
  d.send(ServerUpdated{Server{"zeta", {}, config::ServerConfig{"new.example", 23, {}, false}}});
  EXPECT_THAT(names(d.state.servers), ElementsAre("zeta", "alpha"));
  EXPECT_EQ(d.state.servers[0].config.host, "new.example");
  d.send(ServerCreated{Server{"beta", {}, kMud}});
  EXPECT_THAT(names(d.state.servers), ElementsAre("alpha", "beta", "zeta"));
}

TEST_F(ConnectTest, EditingAServerKeepsItsNameAndTrustedLinks) {
  // The last two values have no field in the form. They must be carried over from the stored
  // configuration, or saving a new host would drop them.
  const config::ServerConfig trusted{"old.example", 4000, {"wiki.example"}, true};
  ASSERT_TRUE(config::create_server(korvel_home(), "mud", trusted));
  test::Driver d{State::opening(korvel_home())};
  d.send(EditServer{"mud"});
  EXPECT_EQ(d.state.server_action, ServerCrudAction::edit("mud"));
  EXPECT_EQ(d.state.server_host, "old.example");
  EXPECT_EQ(d.state.server_port, "4000");
  // The name cannot change during an edit, so the focus starts on the host.
  EXPECT_THAT(d.focus, ElementsAre(kServerHostInput));

  // A name typed during an edit has no effect. The save goes to "mud" and no folder called
  // "renamed" appears.
  d.send(ServerFieldChanged{ServerField::Name, "renamed"});
  d.send(ServerFieldChanged{ServerField::Host, "new.example"});
  d.send(ServerFieldChanged{ServerField::Port, "23"});
  d.send(SubmitServerForm{});
  EXPECT_FALSE(d.state.server_action);
  EXPECT_FALSE(d.state.server_error);
  const config::ServerConfig expected{"new.example", 23, {"wiki.example"}, true};
  EXPECT_EQ(config::load_server(korvel_home(), "mud")->config, expected);
  EXPECT_FALSE(fs::exists(home() / "renamed"));
  // The entry in the dialog's list must follow the file, or the next edit would start from old
  // values.
  EXPECT_EQ(d.state.servers.at(0).config, expected);

  // Editing a server that is not listed logs and changes nothing.
  korvel::test::LogCapture log;
  d.send(EditServer{"ghost"});
  EXPECT_FALSE(d.state.server_action);
  EXPECT_THAT(log.text(), HasSubstr("Error: Requested to edit non-existent server 'ghost'"));
}

TEST_F(ConnectTest, DeletingServersMovesTheSelectionAndClearsTheirPasswords) {
  for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(config::create_server(korvel_home(), name, kMud));
  ASSERT_TRUE(config::create_profile(korvel_home(), "b", "hero", {"", "$PASSWORD"}));
  ASSERT_TRUE(config::store_profile_password(korvel_home(), "b", "hero", "pw"));
  test::Driver d{State(korvel_home())};
  // The servers are placed by hand, and only the list of "a" is held in the cache. Selecting "b"
  // then loads its profiles, so there is a cache entry for the deletion to remove.
  d.state.servers = {Server{"a", home() / "a", kMud}, Server{"b", home() / "b", kMud}, Server{"c", home() / "c", kMud}};
  d.state.profiles_by_server["a"] = {};
  d.send(SelectServer{"b"});
  d.send(EditServer{"b"});
  d.send(DeleteServer{"b"});
  EXPECT_EQ(d.state.server_action, ServerCrudAction::confirm_delete("b"));

  // The step only asks for the deletion. Running its task removes the folder, and the message it
  // returns is what changes the lists and the selection.
  auto confirmed = d.step(ConfirmDeleteServer{"b"});
  auto deleted = korvel::test::run_task(std::move(confirmed.task));
  ASSERT_EQ(deleted.messages.size(), 1u);
  d.send(std::move(deleted.messages[0]));
  EXPECT_FALSE(fs::exists(home() / "b"));
  EXPECT_FALSE(keyring("b", "hero")) << "a deleted server's passwords go with it";
  EXPECT_THAT(names(d.state.servers), ElementsAre("a", "c"));
  EXPECT_FALSE(d.state.profiles_by_server.contains("b"));
  // The selected server was the one deleted, so the selection falls to the first one left.
  EXPECT_EQ(d.state.selected_server, "a");
  EXPECT_FALSE(d.state.server_action);

  // The first remaining server's list is read again even though it was held.
  d.state.profiles_by_server["c"] = {};
  d.send(SelectServer{"c"});
  // The result message is sent by itself, with no deletion run before it, so this part tests only
  // how the state reacts.
  auto last_but_one = d.step(ServerDeleted{"c"});
  EXPECT_EQ(d.state.selected_server, "a");
  EXPECT_EQ(d.state.loading_profiles_for, "a");
  auto reloaded = korvel::test::run_task(std::move(last_but_one.task));
  ASSERT_EQ(reloaded.messages.size(), 1u);
  EXPECT_EQ(std::get<ProfilesLoaded>(reloaded.messages[0]).server, "a");

  // When the last server goes there is no selection to move to, and the wait for the profiles of
  // "a" has to end as well.
  d.send(ServerDeleted{"a"});
  EXPECT_THAT(d.state.servers, IsEmpty());
  EXPECT_FALSE(d.state.selected_server);
  EXPECT_FALSE(d.state.loading_profiles_for);
}

TEST_F(ConnectTest, AFailedServerDeletionKeepsTheServerAndShowsWhy) {
  test::Driver d{State(korvel_home())};
  d.state.servers = {Server{"mud", {}, kMud}};
  d.state.selected_server = "mud";
  d.send(DeleteServer{"mud"});
  korvel::test::LogCapture log;
  // The result of the deletion is supplied directly as an error, so no disk failure has to be
  // arranged.
  d.send(ServerDeleted{std::unexpected<std::string>("disk on fire")});
  EXPECT_EQ(d.state.server_error, "Failed to delete server: disk on fire");
  // The confirmation stays open with the reason, and the server stays in the list because it still
  // exists.
  EXPECT_EQ(d.state.server_action, ServerCrudAction::confirm_delete("mud"));
  EXPECT_THAT(names(d.state.servers), ElementsAre("mud"));
  EXPECT_THAT(log.text(), HasSubstr("Failed to delete server: disk on fire"));
}

TEST_F(ConnectTest, ProfileListsLoadOnceAndLateResultsStillFillTheCache) {
  test::Driver d{State(korvel_home())};
  d.state.servers = {Server{"a", {}, kMud}, Server{"b", {}, kMud}};
  d.state.selected_server = "a";
  d.state.profiles_by_server["a"] = {};

  // The task is kept aside instead of being run, which leaves the dialog waiting for the profiles
  // of "b" during the steps that follow.
  auto select_b = d.step(SelectServer{"b"});
  EXPECT_EQ(d.state.loading_profiles_for, "b");
  auto loading = korvel::test::run_task(std::move(select_b.task));
  ASSERT_EQ(loading.messages.size(), 1u);
  EXPECT_EQ(std::get<ProfilesLoaded>(loading.messages[0]).server, "b");
  // Selecting "b" again starts no second load, even though its first has not been answered yet.
  EXPECT_TRUE(d.step(SelectServer{"b"}).task.empty()) << "already selected";
  // The list of "a" is held, so going back needs no load. The wait for "b" goes on, as the next
  // check shows.
  EXPECT_TRUE(d.step(SelectServer{"a"}).task.empty()) << "cached";

  // A result for another server fills its cache but does not end the wait.
  d.send(ProfilesLoaded{"a", std::vector<Profile>{Profile{"x", {}, {}}}});
  EXPECT_EQ(d.state.loading_profiles_for, "b");
  EXPECT_THAT(names(d.state.profiles_by_server.at("a")), ElementsAre("x"));
  // b's list arrives after the user went back to a.
  d.send(ProfilesLoaded{"b", std::vector<Profile>{Profile{"z", {}, {}}, Profile{"m", {}, {}}}});
  EXPECT_FALSE(d.state.loading_profiles_for);
  // The profiles came as "z", "m" and are kept in sorted order.
  EXPECT_THAT(names(d.state.profiles_by_server.at("b")), ElementsAre("m", "z"));

  korvel::test::LogCapture log;
  d.state.loading_profiles_for = "c";
  d.send(ProfilesLoaded{"c", std::unexpected<std::string>("permission denied")});
  // A failure also ends the wait, or the dialog would show the list as loading for good. No entry
  // is made, so a failed load is not taken for a server without profiles.
  EXPECT_FALSE(d.state.loading_profiles_for);
  EXPECT_FALSE(d.state.profiles_by_server.contains("c"));
  EXPECT_EQ(d.state.profile_error, "Error loading profiles for 'c': permission denied");
  EXPECT_THAT(log.text(), HasSubstr("Error loading profiles for 'c': permission denied"));
}

TEST_F(ConnectTest, CreatingAProfileStoresItsPasswordInTheKeyring) {
  // "zed" is there from the start so that the order of the list can be checked once "hero" is
  // added.
  test::Driver d = open_with_profiles({{"zed", {}}});
  d.send(NewProfile{});
  EXPECT_THAT(d.focus, ElementsAre(kProfileNameInput));
  // The name and description are trimmed when saved, but the on-connect text keeps its spaces and
  // line breaks as typed.
  d.send(ProfileFieldChanged{ProfileField::Name, " hero "});
  d.send(ProfileFieldChanged{ProfileField::Description, "  The hero  "});
  d.send(OnConnectEdited{"  hero\n$PASSWORD\n"});

  // "$PASSWORD" without a password is refused, and nothing is written.
  d.send(SubmitProfileForm{});
  EXPECT_EQ(d.state.profile_error, "Enter a password for $PASSWORD, or remove $PASSWORD from the auto-login text.");
  // A password of spaces alone counts as none.
  d.send(PasswordChanged{"   "});
  d.send(SubmitProfileForm{});
  EXPECT_EQ(d.state.profile_error, "Enter a password for $PASSWORD, or remove $PASSWORD from the auto-login text.");
  EXPECT_FALSE(fs::exists(home() / "mud" / "profiles" / "hero"));

  d.send(PasswordChanged{" s3cret "});
  d.send(SubmitProfileForm{});
  EXPECT_FALSE(d.state.profile_error);
  auto saved = config::load_profile(korvel_home(), "mud", "hero");
  ASSERT_TRUE(saved) << saved.error().full();
  EXPECT_EQ(saved->config, (config::ProfileConfig{"The hero", "  hero\n$PASSWORD\n"}));
  // The profile file holds the placeholder $PASSWORD and must not contain the password itself.
  EXPECT_THAT(korvel::test::read_text_file(home() / "mud/profiles/hero/profile.json"), Not(HasSubstr("s3cret")));
  EXPECT_EQ(keyring("mud", "hero"), " s3cret ") << "white space is part of the password";
  EXPECT_FALSE(fs::exists(password_file("mud", "hero")));
  EXPECT_FALSE(d.state.password_notice);

  // The form is gone and the field is empty and hidden.
  EXPECT_FALSE(d.state.profile_action);
  EXPECT_TRUE(d.state.profile_name.empty() && d.state.profile_description.empty());
  // The typed password must not remain in the dialog's state after the save.
  EXPECT_TRUE(d.state.password.empty());
  EXPECT_FALSE(d.state.password_saved || d.state.password_input_visible);
  EXPECT_THAT(names(d.state.profiles_by_server.at("mud")), ElementsAre("hero", "zed"));
}

TEST_F(ConnectTest, ProfileNamesAreCheckedAndFailuresKeepTheForm) {
  test::Driver d = open_with_profiles({{"hero", {}}});
  create_profile(d, "   ", "look", "");
  EXPECT_EQ(d.state.profile_error, "Profile name cannot be empty.");
  // The form is still open after the refusal, so only the name has to be sent again; "look" is
  // kept from the first try.
  d.send(ProfileFieldChanged{ProfileField::Name, "hero"});
  d.send(SubmitProfileForm{});
  ASSERT_TRUE(d.state.profile_error);
  // A name already taken is noticed by the file operation. Its error returns to the form, which
  // stays open with its text.
  EXPECT_THAT(*d.state.profile_error, HasSubstr("Failed to create profile: Profile 'hero' already exists"));
  EXPECT_EQ(d.state.profile_action, ProfileCrudAction::create());
  EXPECT_EQ(d.state.on_connect, "look");

  d.send(CancelProfileForm{});
  EXPECT_FALSE(d.state.profile_action);
  EXPECT_TRUE(d.state.profile_name.empty() && d.state.on_connect.empty());
}

TEST_F(ConnectTest, EditingAProfileKeepsOrReplacesOrClearsItsPassword) {
  test::Driver d = open_with_profiles({{"hero", {"Hero", "hero\n$PASSWORD"}}});
  // The password is stored before the form opens, so that the lookup started by EditProfile finds
  // it.
  ASSERT_TRUE(config::store_profile_password(korvel_home(), "mud", "hero", "old"));

  d.send(EditProfile{"hero"});
  EXPECT_EQ(d.state.profile_action, ProfileCrudAction::edit("hero"));
  EXPECT_EQ(d.state.profile_description, "Hero");
  EXPECT_EQ(d.state.on_connect, "hero\n$PASSWORD");
  EXPECT_TRUE(d.state.password_saved);
  EXPECT_FALSE(d.state.password_input_visible);
  EXPECT_THAT(d.focus, ElementsAre(kProfileDescriptionInput));

  // Saved without pressing "Change": the stored password stays.
  d.send(ProfileFieldChanged{ProfileField::Name, "renamed"});
  // The text still uses $PASSWORD and no password is typed. The save is accepted because one is
  // known to be stored.
  d.send(ProfileFieldChanged{ProfileField::Description, "The hero"});
  d.send(SubmitProfileForm{});
  EXPECT_FALSE(d.state.profile_error);
  EXPECT_EQ(keyring("mud", "hero"), "old");
  EXPECT_EQ(d.state.profiles_by_server.at("mud").at(0).config.caption, "The hero");
  EXPECT_FALSE(fs::exists(home() / "mud/profiles/renamed")) << "a profile keeps its name";

  // "Change" asks for a new one.
  d.send(EditProfile{"hero"});
  d.focus.clear();
  d.send(ChangePassword{});
  EXPECT_TRUE(d.state.password_input_visible);
  EXPECT_THAT(d.focus, ElementsAre(kPasswordInput));
  d.send(PasswordChanged{"new"});
  d.send(SubmitProfileForm{});
  EXPECT_EQ(keyring("mud", "hero"), "new");

  // Leaving "$PASSWORD" out clears the keyring entry and the fallback file.
  korvel::test::write_text_file(password_file("mud", "hero"), config::scramble_secret("stale", "phrase"));
  d.send(EditProfile{"hero"});
  d.send(OnConnectEdited{"hero"});
  d.send(SubmitProfileForm{});
  EXPECT_FALSE(keyring("mud", "hero"));
  EXPECT_FALSE(fs::exists(password_file("mud", "hero")));
  EXPECT_FALSE(config::has_profile_password(korvel_home(), "mud", "hero"));
}

TEST_F(ConnectTest, ClearPasswordRemovesTheStoredOneAtOnce) {
  test::Driver d = open_with_profiles({{"hero", {"", "$PASSWORD"}}});
  ASSERT_TRUE(config::store_profile_password(korvel_home(), "mud", "hero", "pw"));
  d.send(EditProfile{"hero"});
  // This acts at once, without a submit, and the field opens for a new password.
  d.send(ClearPassword{});
  EXPECT_FALSE(keyring("mud", "hero"));
  EXPECT_FALSE(d.state.password_saved);
  EXPECT_TRUE(d.state.password_input_visible);
  // Now the form needs a password again.
  d.send(SubmitProfileForm{});
  EXPECT_EQ(d.state.profile_error, "Enter a password for $PASSWORD, or remove $PASSWORD from the auto-login text.");

  // With the store offline the removal cannot be confirmed, so the user is shown an error instead
  // of a form that looks cleared.
  store().available = false;
  d.send(ClearPassword{});
  EXPECT_EQ(d.state.profile_error,
            "Failed to clear stored password: Failed to delete profile password from the OS keyring: store offline");
}

TEST_F(ConnectTest, WithoutAKeyringThePasswordGoesToAnOwnerOnlyFileAndTheUserIsTold) {
  test::Driver d = open_with_profiles({});
  store().available = false;
  // The password contains a character that takes two bytes in UTF-8, so it is 5 bytes long but 4
  // characters.
  create_profile(d, "hero", "hero\n$PASSWORD", "p\xC3\xA4ss");
  ASSERT_FALSE(d.state.profile_error);
  const fs::path file = password_file("mud", "hero");
  EXPECT_EQ(file_mode(file), 0600u);
  const std::string text = korvel::test::read_text_file(file);
  // The file holds two characters for each byte of the password, here 2 * 5 = 10. Counting
  // characters instead of bytes would give 8.
  EXPECT_EQ(text.size(), 2 * std::string("p\xC3\xA4ss").size());
  // The phrase is taken from the settings of the same home, so reading the password back depends
  // on those settings staying as they are.
  EXPECT_EQ(text,
            config::scramble_secret("p\xC3\xA4ss", config::load_settings(korvel_home()).fallback_scramble_phrase));
  EXPECT_EQ(config::get_profile_password(korvel_home(), "mud", "hero"), "p\xC3\xA4ss");
  ASSERT_TRUE(d.state.password_notice);
  EXPECT_EQ(d.state.password_notice->text,
            "The password for 'hero' is kept in a local file because no system keyring was reachable.");
  // The password was stored, so the notice only informs; failed is kept for a password that was
  // not stored.
  EXPECT_FALSE(d.state.password_notice->failed);
  d.send(SelectServer{"mud"});
  EXPECT_FALSE(d.state.password_notice) << "the notice goes with the user's next step";

  // Back online, the next save moves it into the keyring and removes the file.
  store().available = true;
  d.send(EditProfile{"hero"});
  // Opening the form shows no password field while one is stored, so it has to be asked for before
  // typing.
  d.send(ChangePassword{});
  d.send(PasswordChanged{"new"});
  d.send(SubmitProfileForm{});
  EXPECT_EQ(keyring("mud", "hero"), "new");
  // The older copy has to go once the keyring holds the new password, or two different ones would
  // remain.
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(d.state.password_notice);
}

TEST_F(ConnectTest, APasswordThatCannotBeStoredAnywhereIsReported) {
  test::Driver d = open_with_profiles({});
  store().available = false;
  d.send(NewProfile{});
  d.send(OnConnectEdited{"$PASSWORD"});
  // The password waits in the form's state, where the ProfileCreated message below picks it up to
  // store it.
  d.send(PasswordChanged{"pw"});
  // The profile "saved" by a task whose directory is not there to hold the
  // fallback file.
  d.send(ProfileCreated{Profile{"ghost", home() / "mud/profiles/ghost", {"", "$PASSWORD"}}});
  ASSERT_TRUE(d.state.password_notice);
  EXPECT_TRUE(d.state.password_notice->failed);
  EXPECT_THAT(d.state.password_notice->text,
              HasSubstr("The password for 'ghost' could not be saved: Failed to write password fallback file "));
  // The password is dropped from the state even though storing it failed, so the user has to type
  // it again.
  EXPECT_TRUE(d.state.password.empty());
}

TEST_F(ConnectTest, DeletingAProfileClearsItsPasswordEverywhere) {
  test::Driver d = open_with_profiles({{"hero", {"", "$PASSWORD"}}, {"alt", {"", "$PASSWORD"}}});
  ASSERT_TRUE(config::store_profile_password(korvel_home(), "mud", "hero", "pw1"));
  // Storing while the store is offline puts this password in the fallback file. "hero" has its
  // password in the keyring and "alt" in a file, and deletion must clear both kinds.
  store().available = false;
  ASSERT_TRUE(config::store_profile_password(korvel_home(), "mud", "alt", "pw2"));
  store().available = true;

  for (const char* name : {"hero", "alt"}) {
    d.send(EditProfile{name});
    d.send(DeleteProfile{name});
    EXPECT_EQ(d.state.profile_action, ProfileCrudAction::confirm_delete(name));
    d.send(ConfirmDeleteProfile{name});
    EXPECT_FALSE(d.state.profile_action);
    EXPECT_FALSE(fs::exists(home() / "mud/profiles" / name));
  }
  EXPECT_FALSE(keyring("mud", "hero"));
  // The store is online again and holds nothing for "alt", so a password left in the fallback file
  // would be reported here.
  EXPECT_FALSE(config::has_profile_password(korvel_home(), "mud", "alt"));
  EXPECT_THAT(d.state.profiles_by_server.at("mud"), IsEmpty());
}

TEST_F(ConnectTest, AFailedProfileDeletionReturnsToTheEditForm) {
  test::Driver d = open_with_profiles({{"hero", {}}});
  d.send(EditProfile{"hero"});
  d.send(DeleteProfile{"hero"});
  d.send(ProfileDeleted{std::unexpected<std::string>("busy")});
  // The dialog returns from the confirmation to the edit form. A failed server deletion differs in
  // this: it stays on the confirmation.
  EXPECT_EQ(d.state.profile_action, ProfileCrudAction::edit("hero"));
  EXPECT_EQ(d.state.profile_error, "Failed to delete profile: busy");
  EXPECT_THAT(names(d.state.profiles_by_server.at("mud")), ElementsAre("hero"));
}

TEST_F(ConnectTest, ConnectAndOpenOfflineAreHandedToTheWindow) {
  test::Driver d = open_with_profiles({{"hero", {}}});
  // A half-filled server form is left open on purpose, to show that connecting closes and empties
  // it.
  d.send(NewServer{});
  d.send(ServerFieldChanged{ServerField::Host, "typed"});
  d.send(Connect{"mud", "hero"});
  EXPECT_FALSE(d.state.server_action);
  EXPECT_TRUE(d.state.server_host.empty());
  d.send(OpenOffline{"mud", "hero"});
  d.send(Close{});
  // The dialog only reports these requests, in the order they were made; acting on them is left to
  // whoever receives the events.
  EXPECT_THAT(d.events, ElementsAre(Event(event::Connect{"mud", "hero"}), Event(event::OpenOffline{"mud", "hero"}),
                                    Event(event::Closed{})));
}

TEST_F(ConnectTest, FormsOpenAndCloseEachOther) {
  test::Driver d = open_with_profiles({{"hero", {}}});
  d.send(EditProfile{"hero"});
  d.send(EditServer{"mud"});
  EXPECT_TRUE(d.state.server_action && d.state.profile_action) << "editing a server leaves the profile form";
  // A new profile closes the server form, and asking to delete a server closes the profile form in
  // turn.
  d.send(NewProfile{});
  EXPECT_FALSE(d.state.server_action);
  d.send(DeleteServer{"mud"});
  EXPECT_FALSE(d.state.profile_action);
  d.send(ServerFieldChanged{ServerField::Host, "dropped"});
  EXPECT_EQ(d.state.server_host, "mud.example") << "no typing into a deletion confirmation";
  d.send(CancelServerForm{});
  d.send(NewServer{});
  // A server being created is not in the list yet, so no listed server stays selected beside its
  // form.
  EXPECT_FALSE(d.state.selected_server);

  // This state has no servers and no open form, so the three messages below arrive where they
  // cannot be carried out. They must end in an error line or a log entry.
  test::Driver none{State(korvel_home())};
  korvel::test::LogCapture log;
  none.send(NewProfile{});
  none.send(SubmitServerForm{});
  EXPECT_EQ(none.state.server_error, "Unexpected error: No action in progress.");
  none.send(SubmitProfileForm{});
  // The profile message cleared the server's error line before setting its own.
  EXPECT_FALSE(none.state.server_error) << "a server error line lasts until the next message";
  EXPECT_FALSE(none.state.profile_action);
  EXPECT_EQ(none.state.profile_error, "Error: No server selected.");
  EXPECT_THAT(log.text(), HasSubstr("Error: Cannot create profile, no server selected."));
  EXPECT_THAT(log.text(), HasSubstr("korvel_ui::components::modal::connect::server: Error: SubmitServerForm called "
                                    "without a ServerCrudAction set."));
}

TEST_F(ConnectTest, PasswordsNeverReachTheLog) {
  korvel::test::LogCapture log;
  // The capture starts before the dialog is opened, so it covers opening, saving by both ways,
  // editing and deleting.
  test::Driver d = open_with_profiles({});
  create_profile(d, "hero", "$PASSWORD", "to-keyring-7731");
  // From here on the store refuses calls, so the second password takes the path through the
  // fallback file, which writes a log line of its own.
  store().available = false;
  create_profile(d, "alt", "$PASSWORD", "to-file-9924");
  d.send(EditProfile{"alt"});
  d.send(ConfirmDeleteProfile{"alt"});
  const std::string text = log.text();
  // Finding this line proves that the capture works and that the fallback was taken. Without it
  // the two checks below would also pass on an empty log.
  EXPECT_THAT(text, HasSubstr("OS keyring unavailable for profile password, falling back to obfuscated file: "));
  EXPECT_THAT(text, Not(HasSubstr("to-keyring-7731")));
  EXPECT_THAT(text, Not(HasSubstr("to-file-9924")));
}

}  // namespace
}  // namespace korvel::ui::connect
