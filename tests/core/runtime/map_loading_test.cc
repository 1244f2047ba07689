// The session's first load of its maps, as the runtime reports it on the
// main pane before it handles any action.

#include "core/runtime/map_loading.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/runtime_harness.h"
#include "support/temp_home.h"

namespace korvel::runtime {
namespace {

using A = session::RuntimeAction;
using cloud::api::CloudError;
using cloud::api::CloudResult;
using ::testing::MatchesRegex;

mapper::LoadMapsSummary summary(int owned, int shared) {
  mapper::LoadMapsSummary s;
  for (int i = 0; i < owned + shared; ++i) {
    mapper::AreaLoadStat stat;
    stat.shared = i >= owned;
    s.areas.push_back(stat);
  }
  return s;
}

// `loaded` owned areas and one refused area per name in `refused`.
mapper::LoadMapsSummary refusing(int loaded, std::vector<std::string> refused) {
  mapper::LoadMapsSummary s = summary(loaded, 0);
  for (std::string& name : refused) {
    s.failed.push_back({std::move(name), {}, "Network error: response body larger than the limit of 512 MiB"});
  }
  return s;
}

boost::asio::awaitable<CloudResult<mapper::LoadMapsSummary>> answer_with(CloudResult<mapper::LoadMapsSummary> a) {
  co_return a;
}

class MapLoadingTest : public test::TempHome {
 protected:
  // The loader answers `answer` and counts its calls.
  void load_answers(CloudResult<mapper::LoadMapsSummary> answer) {
    h.inner().load_maps = [this, answer] {
      ++loads;
      return answer_with(answer);
    };
  }

  test::RuntimeHarness h{korvel_home()};
  int loads = 0;
};

TEST_F(MapLoadingTest, TheStartReportsWhatLoaded) {
  struct Case {
    const char* name;
    CloudResult<mapper::LoadMapsSummary> answer;
    std::string lines;
  };
  const std::vector<Case> cases = {
      {"nothing stored", summary(0, 0), "A\\(Loading maps\\.\\.\\.\\) E A\\(No maps to load\\.\\) E"},
      {"one area", summary(1, 0), "A\\(Loading maps\\.\\.\\.\\) E A\\(Loaded 1 map area in [0-9]+ms\\.\\) E"},
      {"some shared", summary(2, 1),
       "A\\(Loading maps\\.\\.\\.\\) E A\\(Loaded 3 map areas \\(2 owned, 1 shared\\) in [0-9]+ms\\.\\) E"},
      {"one area refused", refusing(1, {"Great Keep"}),
       "A\\(Loading maps\\.\\.\\.\\) E A\\(Loaded 1 map area in [0-9]+ms\\.\\) E A\\(1 map area could not be "
       "loaded: Great Keep: Network error: response body larger than the limit of 512 MiB\\) E"},
      {"every area refused", refusing(0, {"Great Keep", "Deep Mines"}),
       "A\\(Loading maps\\.\\.\\.\\) E A\\(2 map areas could not be loaded: Great Keep: Network error: response "
       "body larger than the limit of 512 MiB \\(and 1 more\\)\\) E"},
      {"not signed in", CloudError::NotSignedIn{"no session"},
       "A\\(Loading maps\\.\\.\\.\\) E A\\(Maps are unavailable\\. Sign in or create a korvel account to use this "
       "feature\\.\\) E"},
      {"refused credential", CloudError::Authentication{"expired"},
       "A\\(Loading maps\\.\\.\\.\\) E A\\(Maps are unavailable\\. Sign in or create a korvel account to use this "
       "feature\\.\\) E"},
      {"any other failure", CloudError::Internal{"disk gone"},
       "A\\(Loading maps\\.\\.\\.\\) E A\\(Failed to load maps: Internal error: disk gone\\) E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::RuntimeHarness fresh{korvel_home()};
    fresh.inner().load_maps = [answer = c.answer] { return answer_with(answer); };
    fresh.run_loop_until_idle();
    auto events = fresh.take_events();
    EXPECT_THAT(test::render_batches(events), MatchesRegex(c.lines));
    // The maps are in before the interface hears the runtime is ready.
    ASSERT_FALSE(events.empty());
    EXPECT_NE(events.front().get_if<session::SessionEvent::BufferUpdates>(), nullptr);
  }
}

TEST_F(MapLoadingTest, AReloadKeepsTheMapsItHas) {
  load_answers(summary(0, 0));
  EXPECT_EQ(h.run_loop_until_idle(A::Reload{}), RunOutcome::Reload);
  h.post(A::Shutdown{});
  EXPECT_EQ(h.run_loop(), RunOutcome::Shutdown);
  EXPECT_EQ(loads, 1);
}

}  // namespace
}  // namespace korvel::runtime
