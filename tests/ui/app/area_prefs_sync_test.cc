// The user's own area switches: stamped and written to both settings keys,
// handed to every mapper, pushed one request per area at a time so a quick
// off-and-on never ends disabled while the maps show the area, and carried
// to a second korvel of the same account by its 90-second reconciliation.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/config/memory_credential_store.h"
#include "support/app_update_fixtures.h"
#include "support/http_route_server.h"
#include "support/stand_in_service.h"
#include "ui/app/account_actions.h"
#include "ui/app/account_calls.h"
#include "ui/app/app_task_runs.h"
#include "ui/app/area_prefs.h"
#include "ui/app/boot.h"
#include "ui/app/subscription.h"
#include "ui/app/timer_schedule.h"
#include "ui/app/update.h"
#include "ui/sessions/managed_session.h"
#include "ui/sessions/session_map.h"

namespace korvel::ui::app {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Only the last byte depends on n, so the same n names the same area on every korvel of a test,
// and a different n names another area.
map::AreaId area(std::uint8_t n) {
  map::AreaId id;
  id.value.data[0] = 0x0b;
  id.value.data[15] = n;
  return id;
}

// A fixed instant instead of the clock lets the tests compare a stamped updated_at for equality;
// offsets such as kNoon - 1h stand for older or later choices.
const config::UtcTime kNoon = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + 12h;

class AreaPrefsSyncTest : public config::test::MemoryStoreHome {
 protected:
  // A korvel signed in to the stand-in's one account, in `files`.
  Korvel signed_in(const config::Home& files) {
    CloudAccount::Init init{files};
    init.api_base_url = service.base_url();
    CloudAccount account(std::move(init));
    // The code must be mailed before it can be read back from the service. These checks are EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(test::send_code(account.handles(), "ada@example.com"));
    auto auth = test::verify_code(account.handles(), "ada@example.com", service.mailed_code("ada@example.com").value());
    EXPECT_TRUE(auth);
    account.establish_session(*auth);
    return Korvel(files, std::move(account));
  }

  static void apply(Korvel& s, AppTask task) {
    // Depth first: the task that update() returns for one message is run to its end, with its own
    // follow-ups, before the next message is taken. One apply() thus covers a push, its answer and
    // any further push that answer causes.
    for (Message& m : test::run_app_task(std::move(task))) apply(s, update(s, std::move(m)));
  }

  // "area flag" of every PUT so far.
  std::vector<std::string> puts() const {
    std::vector<std::string> out;
    for (const auto& r : service.requests()) {
      // The last path segment is the area's id, so a PUT to /me/area-prefs/<id> reads as the id, a
      // space and the raw body.
      if (r.method == "PUT") out.push_back(r.path.substr(r.path.rfind('/') + 1) + " " + r.body);
    }
    return out;
  }

  // What the service holds for the area: "disabled", "enabled" or "".
  std::string on_service(Korvel& s, const map::AreaId& id) {
    // The fetched list is only read here and never given to update(), so asking does not merge
    // anything into s. The korvel must be signed in: otherwise the task is empty and at(0) throws.
    const auto fetched = test::run_app_task(reconcile_area_prefs(s));
    const auto& list = *std::get<message::AreaPrefsFetched>(fetched.at(0)).result;
    for (const auto& pref : list) {
      if (pref.area_id == id.value) return pref.disabled ? "disabled" : "enabled";
    }
    return "";
  }

  korvel::test::StandInService service;
};

TEST_F(AreaPrefsSyncTest, StampingTheUsersChoice) {
  AreaPrefs prefs;
  prefs.emplace(area(1), config::MapAreaPref{area(1).value, true, kNoon - 1h});   // stays disabled: untouched
  prefs.emplace(area(2), config::MapAreaPref{area(2).value, true, kNoon - 1h});   // enabled again
  prefs.emplace(area(3), config::MapAreaPref{area(3).value, false, kNoon - 1h});  // disabled again
  // The set is the whole choice, not a change to it. Area 1 is already disabled and yields
  // nothing, 3 flips to disabled, 4 had no preference and gains one, and 2 is missing from the
  // set, so it flips to enabled.
  const AreaPrefChanges changes = stamp_area_pref_changes(prefs, {area(1), area(3), area(4)}, kNoon);
  EXPECT_THAT(changes, ElementsAre(std::pair{area(3), true}, std::pair{area(4), true}, std::pair{area(2), false}))
      << "the newly disabled first";
  EXPECT_EQ(prefs.at(area(1)).updated_at, kNoon - 1h);
  for (std::uint8_t n : {2, 3, 4}) EXPECT_EQ(prefs.at(area(n)).updated_at, kNoon) << int{n};
  EXPECT_FALSE(prefs.at(area(2)).disabled) << "an enabled area keeps its preference";
}

TEST_F(AreaPrefsSyncTest, SwitchingAnAreaOffWritesBothKeysHidesItEverywhereAndPushesIt) {
  korvel::test::write_text_file(home() / "settings.json", R"({"scrollback_length": 777})");
  Korvel s = signed_in(korvel_home());
  auto session_map = std::make_shared<test::RecordingMapper>();
  auto editor_map = std::make_shared<test::RecordingMapper>();
  // One mapper belongs to a session and one to a map editor window, since a choice has to reach
  // both kinds of holder.
  s.sessions.insert({1, std::make_shared<const std::string>("dune"), session_map, std::nullopt});
  s.map_editor_windows.emplace(5, MapEditorWindow{editor_map, std::nullopt, {}});

  apply(s, disabled_areas_chosen(s, {area(1)}, kNoon));
  EXPECT_EQ(session_map->disabled, config::AreaIdSet{area(1)});
  EXPECT_EQ(editor_map->disabled, config::AreaIdSet{area(1)});
  EXPECT_THAT(puts(), ElementsAre(area(1).to_string() + R"( {"disabled":true})"));
  // Read back from disk, so this checks what was written and not what s holds in memory.
  config::Settings saved = config::load_settings(korvel_home());
  EXPECT_EQ(saved.scrollback_length, 777U) << "the other settings stay";
  EXPECT_EQ(saved.disabled_map_areas, std::vector<config::AreaId>{area(1).value});
  ASSERT_EQ(saved.map_area_prefs.size(), 1U);
  EXPECT_TRUE(saved.map_area_prefs[0].disabled);

  // An empty set switches area 1 on again, because the set names every area that is to be off.
  apply(s, disabled_areas_chosen(s, {}, kNoon + 1min));
  EXPECT_TRUE(session_map->disabled.empty());
  EXPECT_EQ(puts().back(), area(1).to_string() + R"( {"disabled":false})");
  saved = config::load_settings(korvel_home());
  // The two keys differ here: the plain list drops an area once it is enabled, while the
  // preferences keep its entry with the flag false and its time.
  EXPECT_TRUE(saved.disabled_map_areas.empty());
  ASSERT_EQ(saved.map_area_prefs.size(), 1U);
  EXPECT_FALSE(saved.map_area_prefs[0].disabled);

  // Signed out: written and applied, nothing sent.
  (void)s.account.sign_out(false);
  const std::size_t sent = puts().size();
  // The empty task is the proof that nothing can be sent; the mapper and the file are updated by
  // the call itself, without any task being run.
  EXPECT_TRUE(disabled_areas_chosen(s, {area(2)}, kNoon + 2min).empty());
  EXPECT_EQ(session_map->disabled, config::AreaIdSet{area(2)});
  EXPECT_EQ(config::load_settings(korvel_home()).disabled_map_areas, std::vector<config::AreaId>{area(2).value});
  EXPECT_EQ(puts().size(), sent);
}

TEST_F(AreaPrefsSyncTest, OffAndOnQuicklyNeverEndsDisabled) {
  Korvel s = signed_in(korvel_home());
  // Built but not yet run, so the request for area 1 counts as in flight while the next choice is
  // made.
  AppTask off = disabled_areas_chosen(s, {area(1)}, kNoon);
  EXPECT_TRUE(disabled_areas_chosen(s, {}, kNoon + 1s).empty()) << "one request per area at a time";
  // The disabling's answer comes after the user switched the area on again:
  // it is not taken, and the flag now chosen goes instead.
  apply(s, std::move(off));
  // Running the held task sends true; its answer finds the user's flag at false, so update()
  // returns a second push, which apply() runs as well.
  EXPECT_THAT(puts(), ElementsAre(area(1).to_string() + R"( {"disabled":true})",
                                  area(1).to_string() + R"( {"disabled":false})"));
  EXPECT_FALSE(s.area_prefs.at(area(1)).disabled);
  EXPECT_TRUE(s.disabled_areas.empty());
  // A leftover entry would hold back later pushes of this area, as the second choice above was
  // held back.
  EXPECT_TRUE(s.area_prefs_in_flight.empty());
  EXPECT_EQ(on_service(s, area(1)), "enabled");

  // A merge whose list predates a push on its way leaves that area alone.
  AppTask again = disabled_areas_chosen(s, {area(1)}, kNoon + 2s);
  (void)update(s, message::AreaPrefsFetched{std::vector<cloud::api::AreaPref>{{area(1).value, false, kNoon + 1h}}});
  // The list's stamp is an hour past noon and the user's only 2 s past it, yet the list does not
  // win, because the area's push is still pending.
  EXPECT_TRUE(s.area_prefs.at(area(1)).disabled);
  apply(s, std::move(again));
  EXPECT_EQ(on_service(s, area(1)), "disabled");
  EXPECT_EQ(s.disabled_areas, config::AreaIdSet{area(1)});
}

TEST_F(AreaPrefsSyncTest, AnAreaTheServiceRefusedWaitsForASignInOrAToggle) {
  Korvel s = signed_in(korvel_home());
  apply(s, disabled_areas_chosen(s, {area(1)}, kNoon));
  ASSERT_EQ(puts().size(), 1U);
  (void)update(s, message::AreaPrefPushed{area(1), cloud::api::CloudError::NotFoundOrNoAccess{}});
  // The service forgets it (as for an area it cannot see): merges stay quiet.
  const std::vector<cloud::api::AreaPref> none;
  // A merge pushes a local preference the service does not list, so without a memory of the
  // refusal each of these would send area 1 again. The second merge shows that the first did not
  // clear that memory.
  apply(s, update(s, message::AreaPrefsFetched{none}));
  apply(s, update(s, message::AreaPrefsFetched{none}));
  EXPECT_EQ(puts().size(), 1U);
  // A toggle tries again.
  apply(s, disabled_areas_chosen(s, {}, kNoon + 1min));
  apply(s, disabled_areas_chosen(s, {area(1)}, kNoon + 2min));
  // One push from the start, one for switching on and one for switching off again: the toggle
  // lifted the refusal, so both went out.
  EXPECT_EQ(puts().size(), 3U);
  (void)update(s, message::AreaPrefPushed{area(1), cloud::api::CloudError::NotFoundOrNoAccess{}});
  apply(s, update(s, message::AreaPrefsFetched{none}));
  EXPECT_EQ(puts().size(), 3U);

  // A sign-in tries again, at its own merge.
  s.area_prefs.insert_or_assign(area(9), config::MapAreaPref{area(9).value, true, kNoon});
  // Marked as refused by hand, and the service has never heard of area 9, so a push of it can only
  // come from the sign-in lifting the mark.
  s.area_prefs_not_found.insert(area(9));
  ASSERT_TRUE(test::send_code(s.account.handles(), "ada@example.com"));
  auto auth = test::verify_code(s.account.handles(), "ada@example.com", service.mailed_code("ada@example.com").value());
  ASSERT_TRUE(auth);
  // The application's own establish_session is used here, not the account's as in signed_in(),
  // because its task carries the merge that is being tested.
  apply(s, establish_session(s, *auth));
  EXPECT_EQ(puts().back(), area(9).to_string() + R"( {"disabled":true})");
}

TEST_F(AreaPrefsSyncTest, ALegacyOnlySettingsFileIsMigratedAtTheFirstWrite) {
  korvel::test::write_text_file(home() / "settings.json",
                                R"({"disabled_map_areas": [")" + area(1).to_string() + R"("]})");
  Booted booted = init(korvel_home());
  Korvel& s = booted.state;
  ASSERT_TRUE(s.area_prefs.at(area(1)).disabled);
  // The old key holds bare ids without times, so the preference gets the zero time, older than any
  // real stamp.
  EXPECT_EQ(s.area_prefs.at(area(1)).updated_at, config::UtcTime{}) << "any service value wins over it";
  // Area 1 stays in the set and so is no change: it is written with its zero time, and only area 2
  // is stamped with kNoon.
  apply(s, disabled_areas_chosen(s, {area(1), area(2)}, kNoon));
  const config::Settings saved = config::load_settings(korvel_home());
  ASSERT_EQ(saved.map_area_prefs.size(), 2U);
  EXPECT_EQ(saved.map_area_prefs[0], (config::MapAreaPref{area(1).value, true, config::UtcTime{}}));
  EXPECT_EQ(saved.map_area_prefs[1], (config::MapAreaPref{area(2).value, true, kNoon}));
  EXPECT_EQ(saved.disabled_map_areas, (std::vector<config::AreaId>{area(1).value, area(2).value}));
}

TEST_F(AreaPrefsSyncTest, SwitchedOffOnOneKorvelItVanishesFromTheOthersMapperWithinOneReconciliation) {
  korvel::test::TempDir other_dir;
  // A home of its own leaves the service as the only thing the two korvels share.
  const config::Home other_home = config::Home::resolve(other_dir.path());
  Korvel first = signed_in(korvel_home());
  Korvel second = signed_in(other_home);
  // A real mapper and not a recorder, so the test asks the question the maps themselves ask: is
  // this area enabled?
  std::shared_ptr<sessions::SessionMapper> seen =
      sessions::build_session_mapper(other_dir.path() / "cache", other_dir.path() / "local");
  second.sessions.insert({1, std::make_shared<const std::string>("dune"), seen, std::nullopt});

  TimerSchedule timers;
  const auto t0 = TimerSchedule::Clock::time_point{};
  // Followed before the first korvel makes its choice, with t0 as the start of the period; the
  // timer's time is passed in by hand, so no real waiting is needed.
  timers.follow(subscription(second), t0);
  apply(first, disabled_areas_chosen(first, {area(7)}, config::UtcTime{std::chrono::system_clock::now()}));
  ASSERT_TRUE(seen->mapper().is_area_enabled(area(7)));

  // Due messages go through update() and their fetches are run at once; the schedule then follows
  // the subscription of the changed state, as an event loop would.
  auto tick = [&](TimerSchedule::Clock::time_point at) {
    for (Message& m : timers.due(at)) apply(second, update(second, std::move(m)));
    timers.follow(subscription(second), at);
  };
  tick(t0 + 89s);
  EXPECT_TRUE(seen->mapper().is_area_enabled(area(7))) << "not before the timer";
  tick(t0 + 90s);
  EXPECT_FALSE(seen->mapper().is_area_enabled(area(7)));
  // The merge also saves what it learned, to the second korvel's own file.
  EXPECT_TRUE(config::load_settings(other_home).map_area_prefs.at(0).disabled);

  // And back on.
  apply(first, disabled_areas_chosen(first, {}, config::UtcTime{std::chrono::system_clock::now()} + 2s));
  // The period starts anew after each firing: 90 s and another 90 s make 180 s.
  tick(t0 + 180s);
  EXPECT_TRUE(seen->mapper().is_area_enabled(area(7)));
}

// The two routes as the application calls them, against a service whose
// answers the test writes: a push of several areas goes out at once and each
// answer comes back on its own; the list reads whole or not at all.
TEST_F(AreaPrefsSyncTest, PushesAndListsAgainstAServiceThatMisbehaves) {
  korvel::test::HttpRouteServer server(0);
  auto pref = [](const std::string& id, bool disabled) {
    return R"({"area_id":")" + id + R"(","disabled":)" + (disabled ? "true" : "false") +
           R"(,"updated_at":"2026-03-01T12:00:00Z"})";
  };
  // Area 2 fails with a 500, while the others get back the flag they sent: a body of exactly
  // {"disabled":true} answers true, anything else false.
  server.route_prefix("PUT", "/me/area-prefs/", [&](const korvel::test::RecordedRequest& r) {
    const std::string id = r.path.substr(r.path.rfind('/') + 1);
    if (id == area(2).to_string()) return korvel::test::HttpReply::json(500, R"({"error":"boom"})");
    return korvel::test::HttpReply::json(200, R"({"data":)" + pref(id, r.body == R"({"disabled":true})") + "}");
  });
  std::string list = R"({"data":[]})";
  // The handler reads list by reference at each request, so assigning to it below changes the next
  // answer without a new route.
  server.route("GET", "/me/area-prefs", [&](const korvel::test::RecordedRequest&) {
    return korvel::test::HttpReply::json(200, list);
  });
  auto account = [&](bool signed_in) {
    CloudAccount::Init init{korvel_home()};
    init.api_base_url = server.base_url();
    // A token alone makes the account signed in, which spares this server the routes for mailed
    // codes.
    if (signed_in) init.token = "tok";
    return CloudAccount(std::move(init));
  };
  const CloudAccount in = account(true);

  const auto answers = test::run_app_task(
      push_area_prefs_task(in, {{area(1), true}, {area(2), true}, {area(3), false}}));
  ASSERT_EQ(answers.size(), 3U);
  // Keyed by area, because the answers may come back in any order.
  std::map<std::string, std::string> by_area;
  for (const Message& m : answers) {
    const auto& pushed = std::get<message::AreaPrefPushed>(m);
    by_area[pushed.area.to_string()] = pushed.result ? (pushed.result->disabled ? "disabled" : "enabled")
                                                     : pushed.result.error().display();
  }
  EXPECT_EQ(by_area[area(1).to_string()], "disabled");
  EXPECT_EQ(by_area[area(3).to_string()], "enabled");
  EXPECT_NE(by_area[area(2).to_string()].find("boom"), std::string::npos) << by_area[area(2).to_string()];
  // Three changes make three requests: the failure of area 2 neither stopped the others nor was
  // retried.
  EXPECT_EQ(server.request_count(), 3U);
  EXPECT_TRUE(push_area_prefs_task(in, {}).empty()) << "no changes, no request";

  struct Row {
    const char* what;
    std::string data;
    std::string outcome;  // the listed count, or the error's opening
  };
  const Row rows[] = {
      {"an empty list", R"({"data":[]})", "0"},
      {"two preferences", R"({"data":[)" + pref(area(1).to_string(), true) + "," + pref(area(2).to_string(), false) +
                              "]}", "2"},
      {"one element without its time fails the whole list",
       R"({"data":[)" + pref(area(1).to_string(), true) + R"(,{"area_id":")" + area(2).to_string() +
           R"(","disabled":true}]})",
       "missing field `updated_at`"},
      {"data that is not a list", R"({"data":{}})", "Serialization"},
      {"no data at all", R"({})", "missing data field in response envelope"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    list = row.data;
    // A fresh korvel for each row, so that no earlier list or failure carries over.
    Korvel s(korvel_home(), account(true));
    const auto fetched = test::run_app_task(reconcile_area_prefs(s));
    ASSERT_EQ(fetched.size(), 1U);
    const auto& result = std::get<message::AreaPrefsFetched>(fetched[0]).result;
    if (result) {
      // The outcome is checked in one of three ways: a list by its length, an error by a part of
      // its text, and the row "Serialization" by the error's type alone.
      EXPECT_EQ(std::to_string(result->size()), row.outcome);
    } else if (row.outcome != "Serialization") {
      EXPECT_NE(result.error().display().find(row.outcome), std::string::npos) << result.error().display();
    } else {
      EXPECT_TRUE(result.error().is<cloud::api::CloudError::Serialization>()) << result.error().display();
    }
  }

  // Signed out: the timer's fetch makes no task and no request.
  const std::size_t before = server.request_count();
  Korvel out(korvel_home(), account(false));
  EXPECT_TRUE(reconcile_area_prefs(out).empty());
  // The task was never run, so this shows that merely asking for it sends nothing either.
  EXPECT_EQ(server.request_count(), before);
}

}  // namespace
}  // namespace korvel::ui::app
