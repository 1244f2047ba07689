// The session's first load of its maps, as the runtime reports it on the
// main pane: it starts the load, plays on meanwhile and says how it ended
// when it ends; and the watch that says when the maps' writes fail.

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
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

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

MapLoader answer_with(CloudResult<mapper::LoadMapsSummary> a) {
  return [a](MapLoadDone done) { done(a); };
}

class MapLoadingTest : public test::TempHome {
 protected:
  // The loader answers `answer` and counts its calls.
  void load_answers(CloudResult<mapper::LoadMapsSummary> answer) {
    h.inner().load_maps = [this, answer](MapLoadDone done) {
      ++loads;
      done(answer);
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
  // The report comes in a later batch than the notice: the runtime did not
  // wait for it.
  const std::vector<Case> cases = {
      {"nothing stored", summary(0, 0), "A\\(Loading maps\\.\\.\\.\\) E \\| A\\(No maps to load\\.\\) E"},
      {"one area", summary(1, 0), "A\\(Loading maps\\.\\.\\.\\) E \\| A\\(Loaded 1 map area in [0-9]+ms\\.\\) E"},
      {"some shared", summary(2, 1),
       "A\\(Loading maps\\.\\.\\.\\) E \\| A\\(Loaded 3 map areas \\(2 owned, 1 shared\\) in [0-9]+ms\\.\\) E"},
      {"one area refused", refusing(1, {"Great Keep"}),
       "A\\(Loading maps\\.\\.\\.\\) E \\| A\\(Loaded 1 map area in [0-9]+ms\\.\\) E A\\(1 map area could not "
       "be loaded: Great Keep: Network error: response body larger than the limit of 512 MiB\\) E"},
      {"every area refused", refusing(0, {"Great Keep", "Deep Mines"}),
       "A\\(Loading maps\\.\\.\\.\\) E \\| A\\(2 map areas could not be loaded: Great Keep: Network error: "
       "response body larger than the limit of 512 MiB \\(and 1 more\\)\\) E"},
      {"not signed in", CloudError::NotSignedIn{"no session"},
       "A\\(Loading maps\\.\\.\\.\\) E \\| A\\(Maps are unavailable\\. Sign in or create a korvel account to use this "
       "feature\\.\\) E"},
      {"refused credential", CloudError::Authentication{"expired"},
       "A\\(Loading maps\\.\\.\\.\\) E \\| A\\(Maps are unavailable\\. Sign in or create a korvel account to use this "
       "feature\\.\\) E"},
      {"any other failure", CloudError::Internal{"disk gone"},
       "A\\(Loading maps\\.\\.\\.\\) E \\| A\\(Failed to load maps: Internal error: disk gone\\) E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::RuntimeHarness fresh{korvel_home()};
    fresh.inner().load_maps = answer_with(c.answer);
    fresh.run_loop_until_idle();
    auto events = fresh.take_events();
    EXPECT_THAT(test::render_batches(events), MatchesRegex(c.lines));
  }
}

// What a load found wrong with the files: each line names the files, the
// unreadable ones kept as they are.
TEST_F(MapLoadingTest, TheReportNamesUnreadableAndMergedAreaFiles) {
  mapper::LoadMapsSummary found = summary(1, 0);
  found.file_notes = {{"/m/a.json", "EOF while parsing at line 1 column 7"},
                      {"/m/b.json", "Keep", 3},
                      {"/m/c.json", "invalid type: string \"x\", expected i64 at line 4 column 9"}};
  const auto report = map_load_report(found, std::chrono::milliseconds(12));
  std::vector<std::string> texts;
  for (const auto& line : report) texts.emplace_back(line->text);
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "Loaded 1 map area in 12ms.",
                       "2 map areas could not be read: /m/a.json (EOF while parsing at line 1 column 7); /m/c.json "
                       "(invalid type: string \"x\", expected i64 at line 4 column 9), kept as is",
                       "1 map area repeated room numbers, merged into the first room of each number: /m/b.json (3 "
                       "rooms merged)"}));
  found.file_notes.resize(1);
  found.areas.clear();
  texts.clear();
  for (const auto& line : map_load_report(found, {})) texts.emplace_back(line->text);
  EXPECT_EQ(texts, (std::vector<std::string>{"No maps to load.", "1 map area could not be read: /m/a.json (EOF while "
                                                                  "parsing at line 1 column 7), kept as is"}));
}

// A load that takes its time holds nothing up: the runtime is ready and
// answers actions at once, and the report comes when the load ends.
TEST_F(MapLoadingTest, TheSessionPlaysWhileItsMapsLoad) {
  MapLoadDone later;
  h.inner().load_maps = [&later](MapLoadDone done) { later = std::move(done); };
  h.post(A::Echo{session::share_text("typed meanwhile")});
  h.run_loop_until_idle();
  std::string shown = test::render_batches(h.take_events());
  EXPECT_THAT(shown, MatchesRegex(".*Loading maps\\.\\.\\..*typed meanwhile.*"));
  EXPECT_THAT(shown, Not(HasSubstr("Loaded")));
  ASSERT_TRUE(later);
  later(summary(2, 0));
  h.run_loop_until_idle();
  EXPECT_THAT(test::render_batches(h.take_events()), MatchesRegex(".*Loaded 2 map areas in [0-9]+ms\\..*"));
}

// Each new write problem of the maps is said once, as a warning, at a tick.
TEST_F(MapLoadingTest, AFailingMapWriteIsSaidOnceEach) {
  std::optional<std::string> problem;
  h.inner().map_write_problem = [&problem] { return problem; };
  for (const char* now : {"", "disk full", "disk full", "", "disk full", "gone"}) {
    problem = *now ? std::optional<std::string>(now) : std::nullopt;
    note_map_write_problem(h.inner());
  }
  h.run_loop_until_idle();
  const std::string shown = test::render_batches(h.take_events());
  EXPECT_THAT(shown, MatchesRegex(".*Map changes could not be saved: disk full.*Map changes could not be saved: disk "
                                  "full.*Map changes could not be saved: gone.*"));
  EXPECT_EQ(shown.find("saved: disk full", shown.find("saved: disk full", shown.find("saved: disk full") + 1) + 1),
            std::string::npos)
      << "said again only after it had cleared";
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
