/*
 * Checks how a change to the map scopes in memory is carried out to everything that depends on it.
 * A test edits state.map_scopes and calls commit_scope_change, which writes map-scopes.json, tells
 * each mapper which areas and atlases to leave out for its server, and returns a task with a
 * message for each open map editor. The recording mappers, the task and the file are then compared
 * with the edit. The last test covers poke_all_mappers, which reaches sessions only.
 */
#include "ui/app/map_scopes_commit.h"

#include <csignal>
#include <filesystem>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include "support/app_update_fixtures.h"
#include "support/temp_home.h"
#include "ui/sessions/managed_session.h"
#include "ui/windows/map_editor_window/model.h"

namespace korvel::ui::app {
namespace {

namespace fs = std::filesystem;
using MapScopesCommitTest = korvel::test::TempHome;
using korvel::test::read_text_file;

const map::AreaId kArea{{{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}}};
const map::AreaId kOtherArea{{{2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}}};
const map::AtlasId kAtlas{{{3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}}};

std::shared_ptr<const std::string> text(const char* t) { return std::make_shared<const std::string>(t); }

// Keeps a pointer to each mapper it hands to the state, so that a test can see what a commit
// pushed to the dune session, the moo session and the moo editor separately.
struct World {
  // Calls add() in the body because the mappers are declared after the state and exist only once
  // all members are initialized.
  explicit World(const config::Home& home) : state(test::make_state(false, true, home)) { add(); }
  Korvel state;
  std::shared_ptr<test::RecordingMapper> dune = std::make_shared<test::RecordingMapper>();
  std::shared_ptr<test::RecordingMapper> moo = std::make_shared<test::RecordingMapper>();
  std::shared_ptr<test::RecordingMapper> editor = std::make_shared<test::RecordingMapper>();

  void add() {
    state.sessions.insert({1, text("dune"), dune, std::nullopt});
    state.sessions.insert({2, text("moo"), moo, std::nullopt});
    state.sessions.insert({3, text("dune"), nullptr, std::nullopt});  // no mapper: skipped
    state.map_editor_windows.emplace(7, MapEditorWindow{editor, text("moo"), {}});
    // An editor with neither mapper nor server has nothing to leave out, but it still gets its
    // message. That is why a commit here emits two.
    state.map_editor_windows.emplace(8, MapEditorWindow{nullptr, std::nullopt, {}});
  }
};

TEST_F(MapScopesCommitTest, BindingAnAreaShowsItToThatServerOnlyAndReachesEveryEditor) {
  World w(korvel_home());
  // No session of tintin is open, so this entry shows only in the file and in the scopes sent to
  // the editors.
  w.state.map_scopes.set_area_entry(kArea, "tintin", true);
  w.state.map_scopes.set_area_entry(kArea, "dune", true);
  const AppTask task = commit_scope_change(w.state);

  EXPECT_TRUE(w.dune->excluded_areas.empty());
  EXPECT_EQ(w.moo->excluded_areas, config::AreaIdSet{kArea});
  EXPECT_EQ(w.editor->excluded_areas, config::AreaIdSet{kArea});  // the editor of moo
  EXPECT_EQ(test::describe(task), (std::vector<std::string>{"emit MapEditor", "emit MapEditor"}));
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& m = std::get<message::MapEditor>(test::emitted(task, i));
    // The message carries the full scopes, not just the change, so an editor can replace its copy
    // outright.
    EXPECT_EQ(std::get<map_editor_window::ScopesReplaced>(m.message->message).scopes, w.state.map_scopes);
  }
  // Entries come out sorted by bytes, whatever order they were added in.
  const std::string file = read_text_file(home() / "map-scopes.json");
  EXPECT_LT(file.find("\"dune\""), file.find("\"tintin\""));
}

TEST_F(MapScopesCommitTest, RemovingTheLastServerUnassignsTheAreaEverywhere) {
  World w(korvel_home());
  w.state.map_scopes.set_area_entry(kArea, "dune", true);
  w.state.map_scopes.set_atlas_entry(kAtlas, "dune", true);
  (void)commit_scope_change(w.state);  // the editors' copies are not looked at here
  // Makes sure the area was hidden from moo first. Otherwise the empty set expected below would
  // prove nothing.
  ASSERT_EQ(w.moo->excluded_areas, config::AreaIdSet{kArea});

  w.state.map_scopes.set_area_entry(kArea, "dune", false);
  (void)commit_scope_change(w.state);
  EXPECT_TRUE(w.moo->excluded_areas.empty());
  // The atlas keeps its own entry, so unassigning the area must not bring the atlas back on moo.
  EXPECT_EQ(w.moo->excluded_atlases, config::AtlasIdSet{kAtlas});
  // Gone from the file, kept (empty) in memory.
  const std::string file = read_text_file(home() / "map-scopes.json");
  EXPECT_EQ(file.find(kArea.to_string()), std::string::npos);
  EXPECT_NE(file.find(kAtlas.to_string()), std::string::npos);
  EXPECT_TRUE(w.state.map_scopes.areas.contains(kArea));
  EXPECT_EQ(config::MapScopes::load(korvel_home()).area_scope(kArea, "moo"), config::ScopeMatch::Everywhere);
}

TEST_F(MapScopesCommitTest, WithNothingOpenOnlyTheFileIsWritten) {
  Korvel state = test::make_state(false, true, korvel_home());
  state.map_scopes.set_area_entry(kOtherArea, "dune", true);
  // The task is empty because no editor window is open to be told.
  EXPECT_TRUE(commit_scope_change(state).empty());
  EXPECT_EQ(config::MapScopes::load(korvel_home()).area_entries(kOtherArea), config::HostKeySet{"dune"});
}

TEST_F(MapScopesCommitTest, AFailedWriteKeepsTheOldFileAndStillUpdatesTheMappers) {
  World w(korvel_home());
  w.state.map_scopes.set_area_entry(kArea, "dune", true);
  (void)commit_scope_change(w.state);
  const std::string before = read_text_file(home() / "map-scopes.json");
  ASSERT_FALSE(before.empty());

  // The next write stops after a few bytes, as when the disk fills up.
  w.state.map_scopes.set_area_entry(kOtherArea, "moo", true);
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Writing past the file size limit raises SIGXFSZ, which ends the process by default. With the
  // signal ignored, the write returns an error instead, and that is the failure this test wants.
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit tiny = saved;
  // Only the soft limit is lowered, so the process may raise it again afterwards. The limit holds
  // for the whole process, so it is put back before anything else is written.
  tiny.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
  (void)commit_scope_change(w.state);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_EQ(read_text_file(home() / "map-scopes.json"), before);
  for (const auto& entry : fs::directory_iterator(home())) {
    // The failed attempt must not leave a temporary file behind in the home.
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
  // The area bound to moo is now hidden from dune although the file does not say so. A failed save
  // must not stop the open sessions from following the change.
  EXPECT_EQ(w.dune->excluded_areas, config::AreaIdSet{kOtherArea});
}

TEST_F(MapScopesCommitTest, AnUnreadableFileIsKeptAsideBeforeTheFirstCommit) {
  korvel::test::write_text_file(home() / "map-scopes.json", "{ not json");
  Korvel state = test::make_state(false, true, korvel_home());
  // Loading the broken text still gives scopes that can be edited. The commit then moves the old
  // text to the .bad file before it writes the new one.
  state.map_scopes = config::MapScopes::load(korvel_home());
  state.map_scopes.set_area_entry(kArea, "dune", true);
  (void)commit_scope_change(state);
  EXPECT_EQ(read_text_file(home() / "map-scopes.json.bad"), "{ not json");
  EXPECT_EQ(config::MapScopes::load(korvel_home()).area_entries(kArea), config::HostKeySet{"dune"});
}

TEST_F(MapScopesCommitTest, PokesEverySessionMapperOnce) {
  World w(korvel_home());
  poke_all_mappers(w.state);
  EXPECT_EQ(w.dune->pokes, 1);
  EXPECT_EQ(w.moo->pokes, 1);
  // This mapper belongs to an editor window and to no session, so it is left alone. The session
  // without a mapper is passed over as well.
  EXPECT_EQ(w.editor->pokes, 0);
}

}  // namespace
}  // namespace korvel::ui::app
