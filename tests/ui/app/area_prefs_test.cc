// The area preferences' merge with the service's list (the newer change
// wins, a tie goes to the service), the pushes it makes, and their answers,
// against the loopback stand-in.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/config/memory_credential_store.h"
#include "support/app_update_fixtures.h"
#include "support/log_capture.h"
#include "support/stand_in_service.h"
#include "ui/app/account_calls.h"
#include "ui/app/app_task_runs.h"
#include "ui/app/area_prefs.h"
#include "ui/app/update.h"

namespace korvel::ui::app {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

map::AreaId area(std::uint8_t n) {
  map::AreaId id;
  id.value.data[0] = 0x0a;
  id.value.data[15] = n;
  return id;
}

const config::UtcTime kTen = std::chrono::sys_days{std::chrono::year{2026} / 1 / 1} + 10h;

class AreaPrefsTest : public config::test::MemoryStoreHome {
 protected:
  // Signed in to the stand-in as a new account.
  Korvel signed_in() {
    CloudAccount::Init init{korvel_home()};
    init.api_base_url = service.base_url();
    CloudAccount account(std::move(init));
    EXPECT_TRUE(test::send_code(account.handles(), "ada@example.com"));
    auto auth = test::verify_code(account.handles(), "ada@example.com", service.mailed_code("ada@example.com").value());
    EXPECT_TRUE(auth);
    account.establish_session(*auth);
    return Korvel(korvel_home(), std::move(account));
  }

  static void set(Korvel& s, const map::AreaId& id, bool disabled, config::UtcTime at) {
    s.area_prefs.insert_or_assign(id, config::MapAreaPref{id.value, disabled, at});
    if (disabled) s.disabled_areas.insert(id);
  }

  std::vector<std::string> puts() const {
    std::vector<std::string> out;
    for (const auto& r : service.requests()) {
      if (r.method == "PUT") out.push_back(r.path.substr(r.path.rfind('/') + 1) + " " + r.body);
    }
    return out;
  }

  korvel::test::StandInService service;
};

TEST_F(AreaPrefsTest, TheMergeKeepsTheNewerSideAndPushesWhatTheServiceLacks) {
  Korvel s = signed_in();
  auto mapper = std::make_shared<test::RecordingMapper>();
  s.map_editor_windows.emplace(4, MapEditorWindow{mapper, std::nullopt, {}});
  set(s, area(1), false, kTen + 5min);  // newer than the service's disabling: kept, pushed
  set(s, area(2), false, kTen - 5min);  // older: the service's disabling is taken
  set(s, area(3), false, kTen);         // a tie: the service's
  set(s, area(4), true, kTen);          // unknown to the service, disabled: pushed
  set(s, area(5), false, kTen);         // unknown to the service, enabled: not pushed
  set(s, area(6), true, kTen);          // the service said it cannot see it
  s.area_prefs_not_found.insert(area(6));
  const std::vector<cloud::api::AreaPref> remote{
      {area(1).value, true, kTen}, {area(2).value, true, kTen}, {area(3).value, true, kTen}};

  AppTask pushes = update(s, message::AreaPrefsFetched{remote});
  EXPECT_EQ(s.disabled_areas, (config::AreaIdSet{area(2), area(3), area(4), area(6)}));
  EXPECT_EQ(mapper->disabled, s.disabled_areas) << "the open mappers hide the same set";
  const config::Settings saved = config::load_settings(korvel_home());
  EXPECT_EQ(saved.map_area_prefs.size(), 6U);
  EXPECT_EQ(saved.disabled_map_areas,
            (std::vector<config::AreaId>{area(2).value, area(3).value, area(4).value, area(6).value}));

  for (Message& m : test::run_app_task(std::move(pushes))) (void)update(s, std::move(m));
  EXPECT_THAT(puts(), UnorderedElementsAre(area(1).to_string() + R"( {"disabled":false})",
                                           area(4).to_string() + R"( {"disabled":true})"));
  // The service's answers are taken, its time included.
  EXPECT_GT(s.area_prefs.at(area(4)).updated_at, kTen);
}

TEST_F(AreaPrefsTest, PushAnswersAndFetchFailures) {
  korvel::test::LogCapture log;
  Korvel s = signed_in();
  set(s, area(1), true, kTen);
  (void)update(s, message::AreaPrefPushed{area(1), cloud::api::CloudError::NotFoundOrNoAccess{}});
  EXPECT_TRUE(s.area_prefs_not_found.contains(area(1)));
  (void)update(s, message::AreaPrefPushed{area(2), cloud::api::CloudError::Network{"down"}});
  EXPECT_THAT(log.text(), HasSubstr("area-prefs push for " + area(2).to_string() + " failed: Network error: down"));
  EXPECT_FALSE(s.area_prefs.contains(area(2)));

  (void)update(s, message::AreaPrefsFetched{cloud::api::CloudError::Network{"down"}});
  EXPECT_THAT(log.text(), HasSubstr("area-prefs fetch failed: Network error: down"));
  EXPECT_EQ(s.disabled_areas, (config::AreaIdSet{area(1)}));

  // A settings file that cannot be read is not replaced by defaults.
  korvel::test::write_text_file(home() / "settings.json", "{ not json");
  (void)update(s, message::AreaPrefPushed{area(1), cloud::api::AreaPref{area(1).value, false, kTen}});
  EXPECT_EQ(korvel::test::read_text_file(home() / "settings.json"), "{ not json");
}

TEST_F(AreaPrefsTest, TheTimerFetchesOnlyWhileSignedIn) {
  Korvel s = signed_in();
  AppTask fetch = update(s, message::ReconcileAreaPrefs{});
  const auto fetched = test::run_app_task(std::move(fetch));
  ASSERT_EQ(fetched.size(), 1U);
  EXPECT_TRUE(std::get<message::AreaPrefsFetched>(fetched[0]).result);
  (void)s.account.sign_out(false);
  EXPECT_TRUE(update(s, message::ReconcileAreaPrefs{}).empty());
}

}  // namespace
}  // namespace korvel::ui::app
