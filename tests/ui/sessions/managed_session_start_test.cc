// The session as the user interface holds it: reloads, settings and the
// password sent to the runtime, its stores and shutting it down.

#include <nlohmann/json.hpp>

#include "managed_session_fixture.h"

namespace korvel::ui::sessions {
namespace {

using namespace managed_session_testing;  // NOLINT: the fixture's names

// A module calling reload() at its top level makes a second readiness come
// while the first one's connection is still being made: one connection.
TEST_F(ManagedSessionTest, AReloadWhileConnectingAsksForNoSecondConnection) {
  ASSERT_TRUE(config::create_server(korvel_home(), "mud", {"mud.example", 4000, {}, false}));
  ASSERT_TRUE(config::create_profile(korvel_home(), "mud", "hero", {"", ""}));
  ManagedSession s = session(false);
  s.want_connected = true;
  Task first = s.update(spawned(s.update(event(SessionEvent::RuntimeReady{tx}))));
  ASSERT_EQ(first.effects().size(), 1u);
  (void)s.update(spawned(s.update(Connect{})));
  EXPECT_EQ(taken(rx), (std::vector<std::string>{"settings", "connect mud.example:4000 [] -"}));
  EXPECT_TRUE(s.update(spawned(s.update(event(SessionEvent::RuntimeReady{tx})))).empty());
  EXPECT_EQ(taken(rx), std::vector<std::string>{"settings"});
  // Once the connection is lost, a reload's readiness connects again.
  (void)s.update(event(SessionEvent::Disconnected{}));
  Task again = s.update(spawned(s.update(event(SessionEvent::RuntimeReady{tx}))));
  EXPECT_EQ(again.effects().size(), 1u);
}

// Scripts read the palette through getSettings(): every settings action the
// runtime gets, at readiness and at each change, carries it.
TEST_F(ManagedSessionTest, SettingsSentToTheRuntimeCarryThePalette) {
  ManagedSession s = session(false);
  (void)s.update(spawned(s.update(event(SessionEvent::RuntimeReady{tx}))));
  config::Settings settings;
  settings.theme = "Solarized Dark";
  (void)s.update(SettingsChanged{settings});
  std::vector<Json> sent;
  while (auto a = rx.try_receive()) {
    if (const auto* c = a->get_if<RuntimeAction::SettingsChanged>()) sent.push_back(c->script_settings->to_json());
  }
  ASSERT_EQ(sent.size(), 2u);
  for (const Json& json : sent) {
    ASSERT_TRUE(json.contains("palette")) << json.dump();
    EXPECT_EQ(json["palette"]["ansi"].size(), 16u);
    EXPECT_TRUE(json["palette"]["foreground"].is_string()) << json["palette"].dump();
  }
  EXPECT_NE(sent[0]["palette"], sent[1]["palette"]);
}

TEST_F(ManagedSessionTest, ConnectFillsThePasswordAndListsItOnceAsASecret) {
  ASSERT_TRUE(config::create_server(korvel_home(), "mud", {"mud.example", 4000, {}, false}));
  ASSERT_TRUE(config::create_profile(korvel_home(), "mud", "hero", {"", "connect hero $PASSWORD\n$PASSWORD"}));
  korvel::test::LogCapture log;
  ManagedSession s = session(true);
  apply(s, Connect{});
  // No password stored: both places become empty, one warning.
  EXPECT_EQ(taken(rx), std::vector<std::string>{"connect mud.example:4000 [] connect hero \n"});
  EXPECT_THAT(log.text(), HasSubstr("uses $PASSWORD but no password is stored"));
  EXPECT_TRUE(s.want_connected);

  ManagedSession missing = session(true);
  missing.profile_name = "nobody";
  apply(missing, Connect{});
  EXPECT_TRUE(taken(rx).empty());
  EXPECT_THAT(log.text(), HasSubstr("Failed to load connection config: Failed to load profile config"));
  EXPECT_TRUE(missing.want_connected);
}

TEST_F(ManagedSessionTest, StoreGivesOutIdentifiersOnceAndRemovesOnlyWhatItHolds) {
  OpenSessions store;
  EXPECT_EQ(store.take_id(), 0u);
  ManagedSession s = session(true);
  s.session_id = 0;
  store.insert(std::move(s));
  EXPECT_FALSE(store.shutdown_and_remove(7));
  EXPECT_TRUE(store.shutdown_and_remove(0));
  EXPECT_EQ(taken(rx), std::vector<std::string>{"shutdown"});
  EXPECT_FALSE(store.contains(0));
  EXPECT_EQ(store.take_id(), 1u);
  // A runtime that has already ended: still removed, nothing reported.
  korvel::test::LogCapture log;
  ManagedSession gone = session(true);
  gone.session_id = 1;
  store.insert(std::move(gone));
  rx.close();
  EXPECT_TRUE(store.shutdown_and_remove(1));
  EXPECT_THAT(log.text(), Not(HasSubstr("failed to send")));
}

// A session closed the moment its runtime was spawned, long before the
// runtime could report ready, still ends its thread.
TEST_F(ManagedSessionTest, ClosingBeforeTheRuntimeIsReadyEndsItsThread) {
  OpenSessions store;
  const SessionId id = store.take_id() + 7100;
  ManagedSession s(id, std::make_shared<const std::string>("mud"), nullptr, std::nullopt);
  s.params = std::make_shared<const runtime::SessionParams>(runtime::SessionParams{
      id, korvel_home(), s.server_name, std::make_shared<const std::string>("hero"),
      std::make_shared<const std::string>(""), [] {}, {}});
  store.insert(std::move(s));
  auto events = store.start_runtime(id);
  ASSERT_TRUE(events.has_value());
  EXPECT_FALSE(store.start_runtime(id).has_value()) << "a runtime starts once";
  EXPECT_TRUE(store.shutdown_and_remove(id));
  for (auto& t : runtime::registry::take_runtime_threads()) {
    auto joined = std::async(std::launch::async, [&t] { t.join(); });
    ASSERT_EQ(joined.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the runtime thread did not end";
  }
}

}  // namespace
}  // namespace korvel::ui::sessions
