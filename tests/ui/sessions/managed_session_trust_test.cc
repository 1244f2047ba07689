// The session as the user interface holds it: reloads, settings and the
// password sent to the runtime, its stores, shutting it down, the link-trust
// rules, widget messages and the players' moves on script map views.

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

// How a server's web link is judged, and what a click on it does.
TEST_F(ManagedSessionTest, LinkTrustRules) {
  struct Case {
    std::string url;
    std::optional<std::string> host;
    bool refused;
  };
  const std::vector<Case> hosts = {
      {"https://User:pw@Trusted.Example:8080/path?q#f", "trusted.example", false},
      {"http://[::1]:4000/x", "::1", false},
      {"https://trusted.example@evil.example/", "evil.example", false},
      {"https://evil.example\\@trusted.example/", std::nullopt, true},
      {"https://evil.example /x", std::nullopt, true},
      {"https://evil.example\t/x", std::nullopt, true},
      {std::string("https://evil.example\x01/x"), std::nullopt, true},
      {"https://evil.example%2f@trusted.example", "trusted.example", false},
      {"https://host.example:abc/", std::nullopt, true},
      {"no scheme at all", std::nullopt, true},
      {"mailto:someone@trusted.example", std::nullopt, true},
      {"https:///path-only", std::nullopt, false},
  };
  for (const Case& c : hosts) {
    SCOPED_TRACE(c.url);
    ParsedLink parsed = parse_server_link(c.url);
    EXPECT_EQ(parsed.host, c.host);
    EXPECT_EQ(parsed.refused.has_value(), c.refused);
  }

  ManagedSession s = session(true);
  s.server_config->trusted_link_hosts = {"TRUSTED.example"};
  click(s, lines::LinkAction::server_url("https://user@Trusted.Example:99/a"));
  EXPECT_EQ(opened, std::vector<std::string>{"https://user@Trusted.Example:99/a"});
  EXPECT_FALSE(*s.pending_link);

  click(s, lines::LinkAction::server_url("https://evil.example\\@trusted.example/"));
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_FALSE(*s.pending_link);
  EXPECT_THAT(lines_of(*s.main_buffer).back(), HasSubstr("not opened because it holds a backslash"));

  click(s, lines::LinkAction::server_url("https://other.example/"));
  ASSERT_TRUE(*s.pending_link);
  EXPECT_EQ((*s.pending_link)->host, "other.example");
  apply(s, CancelLink{});
  EXPECT_FALSE(*s.pending_link);
  EXPECT_EQ(opened.size(), 1u);

  click(s, lines::LinkAction::server_send("look"));
  ASSERT_TRUE(*s.pending_link);
  EXPECT_EQ((*s.pending_link)->host, std::nullopt);
  EXPECT_TRUE(taken(rx).empty());

  // A script's command acts at once; nothing acts before the runtime is ready.
  click(s, lines::LinkAction::send("smile"));
  EXPECT_EQ(taken(rx), std::vector<std::string>{"submit smile"});
  ManagedSession early = session(false);
  click(early, lines::LinkAction::server_url("https://trusted.example/"));
  EXPECT_FALSE(*early.pending_link);
  EXPECT_TRUE(opened.size() == 1u);
}

TEST_F(ManagedSessionTest, TrustGrantsAreSavedBesideWhatTheFileHolds) {
  ASSERT_TRUE(config::create_server(korvel_home(), "mud", {"mud.example", 4000, {"Other.example"}, false}));
  ManagedSession s = session(true);
  *s.server_config = config::load_server(korvel_home(), "mud")->config;
  s.server_config_from_file = true;
  click(s, lines::LinkAction::server_url("https://OTHER.example/x"));
  EXPECT_EQ(opened.size(), 1u) << "listed in another letter case";

  click(s, lines::LinkAction::server_url("https://new.example/x"));
  apply(s, TrustHostToggled{true});
  apply(s, ConfirmLink{});
  EXPECT_EQ(opened.back(), "https://new.example/x");
  EXPECT_EQ(config::load_server(korvel_home(), "mud")->config.trusted_link_hosts,
            (std::vector<std::string>{"Other.example", "new.example"}));

  click(s, lines::LinkAction::server_send("say hi"));
  apply(s, TrustServerToggled{true});
  apply(s, ConfirmLink{});
  EXPECT_EQ(taken(rx), std::vector<std::string>{"submit say hi"});
  const config::ServerConfig saved = config::load_server(korvel_home(), "mud")->config;
  EXPECT_TRUE(saved.trust_all_links);
  EXPECT_EQ(saved.host, "mud.example");
  click(s, lines::LinkAction::server_send("bow"));
  EXPECT_EQ(taken(rx), std::vector<std::string>{"submit bow"});
}

// A server file that cannot be read is never replaced by the stand-in
// configuration: the grant holds for the session and the user is told.
TEST_F(ManagedSessionTest, AGrantOverAnUnreadableServerFileIsKeptForTheSessionOnly) {
  ASSERT_TRUE(config::create_server(korvel_home(), "mud", {"mud.example", 4000, {}, false}));
  const auto file = home() / "mud" / "server.json";
  korvel::test::write_text_file(file, "{ not json");
  ManagedSession s = session(true);
  s.server_config->port = 1;
  korvel::test::LogCapture log;
  click(s, lines::LinkAction::server_url("https://new.example/x"));
  apply(s, TrustHostToggled{true});
  apply(s, ConfirmLink{});
  EXPECT_EQ(opened, std::vector<std::string>{"https://new.example/x"});
  EXPECT_EQ(korvel::test::read_text_file(file), "{ not json");
  EXPECT_EQ(s.server_config->trusted_link_hosts, std::vector<std::string>{"new.example"});
  EXPECT_THAT(lines_of(*s.main_buffer).back(), HasSubstr("holds for this session only"));
  EXPECT_THAT(log.text(), HasSubstr("Failed to persist link-trust grants for 'mud'"));
  click(s, lines::LinkAction::server_url("https://new.example/y"));
  EXPECT_EQ(opened.size(), 2u);
}

// What a widget reports becomes a call in the isolate its token names; an
// edit calls onChange with the buffer's whole text, other editor actions
// and links without a handler call nothing.
TEST_F(ManagedSessionTest, WidgetMessagesBecomeCallsOfTheIsolateThatBuiltThem) {
  korvel::test::qt_app();  // editor buffers are text documents
  auto s = session(true);
  auto function = std::make_shared<session::ScriptFunction>();
  using W = widgets::WidgetMessage;
  (void)s.update(Widget{{W::Callback{"12\x1fpkg\x1f" "acme\x1f" "tracker\x1f" "1.0.0", {"go north"}, function}}});
  (void)s.update(Widget{{W::Ignored{}}});
  (void)s.editors->buffer("main\x1fnotes", "one\r\ntwo", true);
  (void)s.update(Widget{{W::EditorAction{"main\x1fnotes", "4\x1fmain", false, function}}});
  (void)s.update(Widget{{W::EditorAction{"main\x1fnotes", "4\x1fmain", true, nullptr}}});
  (void)s.update(Widget{{W::EditorAction{"main\x1fgone", "4\x1fmain", true, function}}});
  (void)s.update(Widget{{W::EditorAction{"main\x1fnotes", "4\x1fmain", true, function}}});

  std::vector<RuntimeAction::ExecuteJsFunction> calls;
  while (auto a = rx.try_receive()) {
    const auto* call = a->get_if<RuntimeAction::ExecuteJsFunction>();
    ASSERT_NE(call, nullptr) << a->name();
    calls.push_back(*call);
  }
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].isolate, session::IsolateId::package("acme", "tracker", "1.0.0"));
  EXPECT_EQ(calls[0].instance, 12u);
  EXPECT_EQ(calls[0].args, std::vector<std::string>{"go north"});
  EXPECT_EQ(calls[0].callback, function);
  EXPECT_EQ(calls[1].isolate, session::IsolateId::main());
  EXPECT_EQ(calls[1].instance, 4u);
  EXPECT_EQ(calls[1].args, std::vector<std::string>{"one\ntwo"});
}

TEST_F(ManagedSessionTest, ThePlayersMovesReachEveryScriptMapViewAndLaterOnesStartThere) {
  map_widget::test::MapFixture maps;
  maps.publish({map_widget::test::area_of(
      1, {map_widget::test::room_at(1, 0, 0), map_widget::test::room_at(2, 3, 0), map_widget::test::room_at(3, 9, 9)})});
  ManagedSession s = session(true);
  const auto& early = s.maps->view(1, maps.mapper());
  (void)s.update(MapLocation{map_widget::test::area_id(1), 2});
  ASSERT_TRUE(early.pending);
  EXPECT_EQ(early.pending->player, (map_widget::RoomRef{map_widget::test::area_id(1), 2}))
      << "a view on no area yet fades over to the player's";
  const auto& later = s.maps->view(2, maps.mapper());
  EXPECT_EQ(later.player, (map_widget::RoomRef{map_widget::test::area_id(1), 2})) << "built where the player is";
  EXPECT_EQ(later.pan.value(), (map_widget::Vec2{-3, 0}));
  (void)s.update(MapLocation{map_widget::test::area_id(1), 3});
  EXPECT_EQ(later.player, (map_widget::RoomRef{map_widget::test::area_id(1), 3}));
}

}  // namespace
}  // namespace korvel::ui::sessions
