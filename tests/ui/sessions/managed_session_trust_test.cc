// The session as the user interface holds it: the link-trust rules, widget
// messages and the players' moves on script map views.

#include "../../map_widget/map_fixture.h"
#include "managed_session_fixture.h"
#include "map_widget/map_view.h"

namespace korvel::ui::sessions {
namespace {

using namespace managed_session_testing;  // NOLINT: the fixture's names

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
  // The listed name and the link differ in letter case, and the link adds a user and a port. It
  // still matches, and the URL is opened exactly as written, not rebuilt from its parsed parts.
  click(s, lines::LinkAction::server_url("https://user@Trusted.Example:99/a"));
  EXPECT_EQ(opened, std::vector<std::string>{"https://user@Trusted.Example:99/a"});
  EXPECT_FALSE(*s.pending_link);

  // A refused link neither opens nor waits for a confirmation: the count stays at one and the main
  // buffer gives the reason.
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
  // A command that comes from the server waits for confirmation, as an unlisted host does. It has
  // no host, so the pending entry holds none, and nothing has reached the runtime's queue yet.
  ASSERT_TRUE(*s.pending_link);
  EXPECT_EQ((*s.pending_link)->host, std::nullopt);
  EXPECT_TRUE(taken(rx).empty());

  // A script's command acts at once; nothing acts before the runtime is ready.
  click(s, lines::LinkAction::send("smile"));
  EXPECT_EQ(taken(rx), std::vector<std::string>{"submit smile"});
  ManagedSession early = session(false);
  // A click that was acted on would show either as a pending link or as a second opened URL, so
  // both are checked.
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
  // The toggle applies to the link that is pending, so it has to come between the click and the
  // confirm.
  apply(s, TrustHostToggled{true});
  apply(s, ConfirmLink{});
  EXPECT_EQ(opened.back(), "https://new.example/x");
  // Read back from disk: the new host is appended and the earlier entry keeps its own spelling.
  EXPECT_EQ(config::load_server(korvel_home(), "mud")->config.trusted_link_hosts,
            (std::vector<std::string>{"Other.example", "new.example"}));

  click(s, lines::LinkAction::server_send("say hi"));
  // A command has no host to list, so this grant covers the whole server; "bow" below then goes
  // out without a confirm.
  apply(s, TrustServerToggled{true});
  apply(s, ConfirmLink{});
  EXPECT_EQ(taken(rx), std::vector<std::string>{"submit say hi"});
  const config::ServerConfig saved = config::load_server(korvel_home(), "mud")->config;
  EXPECT_TRUE(saved.trust_all_links);
  // Saving a grant must leave the file's other settings as they were.
  EXPECT_EQ(saved.host, "mud.example");
  click(s, lines::LinkAction::server_send("bow"));
  EXPECT_EQ(taken(rx), std::vector<std::string>{"submit bow"});
}

// A server file that cannot be read is never replaced by the stand-in
// configuration: the grant holds for the session and the user is told.
TEST_F(ManagedSessionTest, AGrantOverAnUnreadableServerFileIsKeptForTheSessionOnly) {
  ASSERT_TRUE(config::create_server(korvel_home(), "mud", {"mud.example", 4000, {}, false}));
  const auto file = home() / "mud" / "server.json";
  // The file is spoiled after the server was created, so the server exists but loading its
  // configuration fails when the grant is to be saved.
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
  // Another path on the same host opens with no second confirm, which shows that the grant in
  // memory is in force.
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
  // Six messages went in. The ignored one, the edit flagged false, the one without a function and
  // the one naming a buffer that does not exist must leave nothing here, and an action of another
  // kind fails the test.
  while (auto a = rx.try_receive()) {
    const auto* call = a->get_if<RuntimeAction::ExecuteJsFunction>();
    ASSERT_NE(call, nullptr) << a->name();
    calls.push_back(*call);
  }
  ASSERT_EQ(calls.size(), 2u);
  // The token is split at \x1f: the instance number first, then the isolate. "12, pkg, acme,
  // tracker, 1.0.0" gives instance 12 of that package, and "4, main" gives instance 4 of the main
  // isolate.
  EXPECT_EQ(calls[0].isolate, session::IsolateId::package("acme", "tracker", "1.0.0"));
  EXPECT_EQ(calls[0].instance, 12u);
  EXPECT_EQ(calls[0].args, std::vector<std::string>{"go north"});
  EXPECT_EQ(calls[0].callback, function);
  EXPECT_EQ(calls[1].isolate, session::IsolateId::main());
  EXPECT_EQ(calls[1].instance, 4u);
  EXPECT_EQ(calls[1].args, std::vector<std::string>{"one\r\ntwo"}) << "the text's own line endings";
}

TEST_F(ManagedSessionTest, ThePlayersMovesReachEveryScriptMapViewAndLaterOnesStartThere) {
  map_widget::test::MapFixture maps;
  maps.publish({map_widget::test::area_of(
      1, {map_widget::test::room_at(1, 0, 0), map_widget::test::room_at(2, 3, 0), map_widget::test::room_at(3, 9, 9)})});
  ManagedSession s = session(true);
  // Built before any move is known, so it has no area to show when the player's location arrives.
  const auto& early = s.maps->view(1, maps.mapper());
  (void)s.update(MapLocation{map_widget::test::area_id(1), 2});
  ASSERT_TRUE(early.pending);
  EXPECT_EQ(early.pending->player, (map_widget::RoomRef{map_widget::test::area_id(1), 2}))
      << "a view on no area yet fades over to the player's";
  const auto& later = s.maps->view(2, maps.mapper());
  EXPECT_EQ(later.player, (map_widget::RoomRef{map_widget::test::area_id(1), 2})) << "built where the player is";
  // The pan is the negated position of the player's room: room 2 lies at (3, 0), giving (-3, 0).
  EXPECT_EQ(later.pan.value(), (map_widget::Vec2{-3, 0}));
  (void)s.update(MapLocation{map_widget::test::area_id(1), 3});
  // Room 3 is in the area this view already shows, so the move appears in its player directly.
  EXPECT_EQ(later.player, (map_widget::RoomRef{map_widget::test::area_id(1), 3}));
}

}  // namespace
}  // namespace korvel::ui::sessions
