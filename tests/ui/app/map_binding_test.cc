// Binding the maps a session's scripts use to its server, through the
// application's update: navigation, location reports and creation bind an
// unassigned map with a toast that can take it back, a map shown only on
// other servers is offered once, and a binding whose scopes could not be
// written says it lasts only until the program closes.

#include <filesystem>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/app_update_fixtures.h"
#include "support/temp_home.h"
#include "ui/app/map_binding.h"
#include "ui/app/update.h"
#include "ui/sessions/managed_session.h"

namespace korvel::ui::app {
namespace {

using config::ScopeMatch;
using sessions::BindToastAction;
using ::testing::HasSubstr;

const map::AreaId kCave{{{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}}};
const map::AreaId kTown{{{2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}}};
const map::AreaId kDocks{{{3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}}};
const map::AreaId kScratch{{{4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}}};
// Left out of SnapshotMapper's areas on purpose, so that tests can bind an area the snapshot knows
// nothing about.
const map::AreaId kUnloaded{{{5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}}};
const map::AtlasId kCoast{{{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}}};
// SnapshotMapper::atlas_name gives no name for this atlas, which drives the toast's fallback text.
const map::AtlasId kNameless{{{8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8}}};
constexpr session::SessionId kDune = 1;

// A map snapshot as the binding reads it: the cave alone, the town and the
// docks in the Coast atlas, a session-only scratch area.
class SnapshotMapper : public test::RecordingMapper {
 public:
  bool is_session_or_local(const map::AreaId& area) const override { return area == kScratch; }
  // Looks the area up by the text of its id. An empty result is how the snapshot says it does not
  // hold the area, as with kUnloaded.
  std::optional<window_kit::CachedArea> cached_area(const map::AreaId& area) const override {
    if (auto it = areas.find(area.to_string()); it != areas.end()) return it->second;
    return std::nullopt;
  }
  std::optional<std::string> atlas_name(const map::AtlasId& atlas) const override {
    if (atlas == kCoast) return "Coast";
    return std::nullopt;
  }
  // Public and changeable so that a test can add an area before it sends a notice.
  std::map<std::string, window_kit::CachedArea> areas{
      {kCave.to_string(), {"Cave", std::nullopt}},
      {kTown.to_string(), {"Town", kCoast}},
      {kDocks.to_string(), {"Docks", kCoast}},
      {kScratch.to_string(), {"Scratch", std::nullopt}},
  };
};

std::shared_ptr<const std::string> text(const char* t) { return std::make_shared<const std::string>(t); }

// A signed-in state in a home of its own with one session of "dune".
struct World {
  World() : home(config::Home::resolve(dir.path())), state(test::make_state(true, false, home)) {
    state.sessions.insert({kDune, text("dune"), mapper, std::nullopt});
  }
  const config::Home& korvel_home() const { return home; }

  // Dereferences the lookup without a check, so the session kDune must still be in the state.
  sessions::ManagedSession& dune() { return *state.sessions.get_mut(kDune); }
  std::string toast_text() { return dune().toast ? dune().toast->text : ""; }
  // Gives "" both when there is no toast and when the toast has no button. Tests that need to tell
  // these apart check toast_text() too.
  std::string button() { return dune().toast && dune().toast->button ? dune().toast->button->label : ""; }

  // The returned task is dropped. The binding and the toast are set within update itself, so a
  // test can check them right after the call.
  void navigate(const map::AreaId& area) {
    (void)update(state, message::SessionEvent{kDune, session::SessionEvent::MapNotice1{{area}}});
  }
  // Sends each report as its own update, because the binding counts reports. The reports are
  // identical, so staying in one place counts as much as moving about.
  void locate(const map::AreaId& area, int times = 1) {
    for (int i = 0; i < times; ++i) (void)update(state, message::Session{kDune, sessions::MapLocation{area, 1}});
  }
  void create(const map::AreaId& area) {
    (void)update(state, message::SessionEvent{kDune, session::SessionEvent::MapNotice3{{area}}});
  }
  // Hands the task back, unlike the helpers above, so that a test can check that a repeated offer
  // leaves nothing to run.
  AppTask rescue(const map::AreaId& area, std::optional<map::AtlasId> atlas, std::optional<std::string> name) {
    return update(state, message::SessionEvent{kDune, session::SessionEvent::MapNotice2{{name, area, atlas}}});
  }
  // Acts on whatever toast the session shows at that moment, so the same call can undo a binding,
  // accept an offer or just clear a plain toast.
  void press() { (void)update(state, message::Session{kDune, sessions::ToastAction{}}); }
  // Loads the scopes file afresh instead of asking the state, so it tells a binding that was
  // written from one held only in memory.
  ScopeMatch on_disk(const map::AreaId& area, const char* server = "dune") {
    return config::MapScopes::load(korvel_home()).area_scope(area, server);
  }

  // The order of these members matters. The home is resolved from the directory's path and the
  // state is made from the home, so each must be built after the one it needs. Destruction runs
  // the other way, so the state is gone before the directory is.
  korvel::test::TempDir dir;
  config::Home home;
  std::shared_ptr<SnapshotMapper> mapper = std::make_shared<SnapshotMapper>();
  Korvel state;
};

// Inheriting World lets the tests call its helpers directly, and gives each test a new home, state
// and session.
class MapBindingTest : public ::testing::Test, public World {};

// Each row acts on a World of its own and then names the toast and the one area or atlas that
// should be bound to dune. A row with neither expects that nothing was bound.
TEST_F(MapBindingTest, WhatBindsAndWhatTheToastSays) {
  struct Row {
    const char* what;
    std::function<void(World&)> act;
    std::string toast;                       // "" for none
    std::optional<map::AreaId> area_bound;   // bound to dune afterwards
    std::optional<map::AtlasId> atlas_bound;
  };
  const Row rows[] = {
      {"navigating into an unassigned area binds it", [](auto& t) { t.navigate(kCave); }, "'Cave' now shows on dune",
       kCave, std::nullopt},
      {"an area of an atlas binds the atlas, named after its areas", [](auto& t) { t.navigate(kTown); },
       "'Coast' now shows on dune", std::nullopt, kCoast},
      {"an area the snapshot lacks binds as itself", [](auto& t) { t.navigate(kUnloaded); },
       "'This map' now shows on dune", kUnloaded, std::nullopt},
      {"an atlas none of whose areas carries a name",
       [](auto& t) {
         // The area has the name "Far", but the atlas is what gets bound. As the atlas has no
         // name, the toast says 'This map' and does not borrow the area's name.
         t.mapper->areas[kUnloaded.to_string()] = {"Far", kNameless};
         t.navigate(kUnloaded);
       },
       "'This map' now shows on dune", std::nullopt, kNameless},
      {"a session-only area is never bound", [](auto& t) { t.navigate(kScratch); }, "", std::nullopt, std::nullopt},
      {"an area bound elsewhere is not rebound by navigation",
       [](auto& t) {
         t.state.map_scopes.set_area_entry(kCave, "moo", true);
         t.navigate(kCave);
       },
       "", std::nullopt, std::nullopt},
      {"nine location reports are not enough", [](auto& t) { t.locate(kCave, 9); }, "", std::nullopt, std::nullopt},
      {"the tenth binds", [](auto& t) { t.locate(kCave, 10); }, "'Cave' now shows on dune", kCave, std::nullopt},
      {"reports in different areas of one atlas all count for it",
       [](auto& t) {
         // Five reports in the town and five in the docks make ten for the Coast atlas. The count
         // belongs to what would be bound, not to the single area.
         t.locate(kTown, 5);
         t.locate(kDocks, 5);
       },
       "'Coast' now shows on dune", std::nullopt, kCoast},
      {"a report elsewhere starts the count again",
       [](auto& t) {
         // There are 19 reports here, 18 of them in the cave, but the one in between resets the
         // count. The longest run is nine, one short of binding.
         t.locate(kCave, 9);
         t.locate(kUnloaded);
         t.locate(kCave, 9);
       },
       "", std::nullopt, std::nullopt},
      {"a report in a bound area clears the count",
       [](auto& t) {
         // Nine reports are counted, then the tenth arrives while the cave is bound to moo and
         // clears them. Once the cave is unassigned again, nine more are not enough. Had the old
         // count survived, the first of these would have bound it.
         t.locate(kCave, 9);
         t.state.map_scopes.set_area_entry(kCave, "moo", true);
         t.locate(kCave);
         t.state.map_scopes.set_area_entry(kCave, "moo", false);
         t.locate(kCave, 9);
       },
       "", std::nullopt, std::nullopt},
      {"creating an area binds it without a word, even one bound elsewhere",
       [](auto& t) {
         // Navigation leaves such an area alone, while creation adds dune to its servers.
         t.state.map_scopes.set_area_entry(kCave, "moo", true);
         t.create(kCave);
       },
       "", kCave, std::nullopt},
      {"creating while signed out binds nothing",
       [](auto& t) {
         (void)t.state.account.sign_out(false);
         t.create(kCave);
       },
       "", std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A new World for each row keeps counts, bindings and toasts from leaking into the next one.
    World t;
    row.act(t);
    EXPECT_EQ(t.toast_text(), row.toast);
    EXPECT_EQ(t.button(), row.toast.empty() ? "" : "Undo");
    for (const map::AreaId& area : {kCave, kUnloaded}) {
      // An empty optional equals no area, so rows without area_bound check that neither area
      // became bound.
      const bool bound = row.area_bound == area;
      EXPECT_EQ(t.state.map_scopes.area_scope(area, "dune") == ScopeMatch::Here, bound) << area.to_string();
      if (bound) {
        EXPECT_EQ(t.on_disk(area), ScopeMatch::Here) << "the binding is written";
        EXPECT_EQ(t.mapper->excluded_areas, config::AreaIdSet{}) << "and shows here at once";
      }
    }
    for (const map::AtlasId& atlas : {kCoast, kNameless}) {
      // Checked for each row, so a row that binds an area also proves that no atlas was bound
      // along with it, and the other way round.
      EXPECT_EQ(t.state.map_scopes.atlas_scope(atlas, "dune") == ScopeMatch::Here, row.atlas_bound == atlas);
    }
  }
}

TEST_F(MapBindingTest, UndoTakesTheBindingBackForTheRestOfTheSession) {
  navigate(kTown);
  ASSERT_EQ(toast_text(), "'Coast' now shows on dune");
  press();
  EXPECT_FALSE(dune().toast) << "the button takes the toast";
  EXPECT_EQ(state.map_scopes.atlas_scope(kCoast, "dune"), ScopeMatch::Everywhere);
  EXPECT_EQ(config::MapScopes::load(korvel_home()).atlas_scope(kCoast, "dune"), ScopeMatch::Everywhere);

  // Neither navigation nor location reports bind it again in this session.
  navigate(kDocks);
  // Twelve reports are more than the ten that would normally bind, so only the remembered undo
  // holds them back. The undo was for the atlas, so it covers the docks as well as the town it
  // began with.
  locate(kTown, 12);
  EXPECT_FALSE(dune().toast);
  EXPECT_EQ(state.map_scopes.atlas_scope(kCoast, "dune"), ScopeMatch::Everywhere);
  // Creation does not ask.
  create(kDocks);
  EXPECT_EQ(state.map_scopes.atlas_scope(kCoast, "dune"), ScopeMatch::Here);

  // A binding another server shares keeps that server when undone here.
  state.map_scopes.set_area_entry(kCave, "moo", true);
  // Creation binds silently, so it leaves no Undo to press. The direct bind_target call after it
  // is what puts up the toast that press() then uses.
  create(kCave);
  EXPECT_EQ(state.map_scopes.area_entries(kCave), (config::HostKeySet{"dune", "moo"}));
  (void)bind_target(state, kDune, BindTarget::area(kCave));
  press();
  EXPECT_EQ(state.map_scopes.area_entries(kCave), config::HostKeySet{"moo"});
}

TEST_F(MapBindingTest, AMapShownOnOtherServersIsOfferedOnceAndShowsHereOnThePress) {
  // Added in the reverse of the order expected in the toast, which lists the servers sorted.
  state.map_scopes.set_atlas_entry(kCoast, "tintin", true);
  state.map_scopes.set_atlas_entry(kCoast, "moo", true);
  (void)rescue(kTown, kCoast, "Coast");
  EXPECT_EQ(toast_text(), "Rooms here match 'Coast' (shown on moo, tintin)");
  EXPECT_EQ(button(), "Show here too");
  EXPECT_EQ(state.map_scopes.atlas_scope(kCoast, "dune"), ScopeMatch::Elsewhere) << "offering changes nothing";

  // Takes the toast away without pressing it. The silence that follows then comes from the
  // remembered offer, which holds for the whole atlas and so for the docks too.
  dune().toast.reset();
  EXPECT_TRUE(rescue(kDocks, kCoast, "Coast").empty()) << "offered once a session";
  EXPECT_FALSE(dune().toast);

  (void)rescue(kCave, std::nullopt, std::nullopt);
  EXPECT_FALSE(dune().toast) << "an unassigned map shows here already";
  // The rescue just before offered nothing, so it did not use up the cave's one offer. Now that
  // the cave shows on moo only, the next rescue makes it.
  state.map_scopes.set_area_entry(kCave, "moo", true);
  (void)rescue(kCave, std::nullopt, "");
  EXPECT_EQ(toast_text(), "Rooms here match 'Cave' (shown on moo)") << "an empty name gives the snapshot's";
  // Accepting adds dune beside moo and does not move the map from one to the other.
  press();
  EXPECT_EQ(state.map_scopes.area_entries(kCave), (config::HostKeySet{"dune", "moo"}));
  EXPECT_EQ(on_disk(kCave), ScopeMatch::Here);

  // Without a mapper there is no snapshot to take a name from, and the notice brings none, so the
  // text falls back to 'another map'. The offer itself is still made.
  sessions::ManagedSession mapless(2, text("dune"), nullptr, std::nullopt);
  state.sessions.insert(std::move(mapless));
  state.map_scopes.set_area_entry(kDocks, "moo", true);
  (void)update(state, message::SessionEvent{2, session::SessionEvent::MapNotice2{{std::nullopt, kDocks, std::nullopt}}});
  EXPECT_EQ(state.sessions.get(2)->toast->text, "Rooms here match 'another map' (shown on moo)");
}

TEST_F(MapBindingTest, ABindingTheScopesFileCannotKeepSaysSo) {
  // The file's place leads into a folder that does not exist.
  std::filesystem::create_symlink(dir.path() / "gone" / "map-scopes.json", dir.path() / "map-scopes.json");
  navigate(kCave);
  EXPECT_THAT(toast_text(), HasSubstr("'Cave' shows on dune only until korvel closes: Failed to write map-scopes.json"));
  EXPECT_EQ(button(), "Undo");
  EXPECT_EQ(state.map_scopes.area_scope(kCave, "dune"), ScopeMatch::Here) << "it holds for now";
  // The undo has to write the file too and fails the same way. Its toast reports the failed save
  // and has no button.
  press();
  EXPECT_THAT(toast_text(), HasSubstr("The map scopes could not be saved: Failed to write map-scopes.json"));
  EXPECT_EQ(button(), "");
  // A creation, silent when kept, says so too.
  create(kUnloaded);
  EXPECT_THAT(toast_text(), HasSubstr("shows on dune only until korvel closes: Failed to write map-scopes.json"));
  EXPECT_EQ(button(), "");
}

TEST_F(MapBindingTest, NoticesForSessionsThatAreGoneOrHaveNoMapDoNothing) {
  EXPECT_TRUE(update(state, message::SessionEvent{7, session::SessionEvent::MapNotice1{{kCave}}}).empty());
  EXPECT_TRUE(update(state, message::Session{7, sessions::ToastAction{}}).empty());
  // A session without a mapper binds nothing, whether by navigation or by creation, and no toast
  // appears.
  state.sessions.insert({3, text("dune"), nullptr, std::nullopt});
  (void)update(state, message::SessionEvent{3, session::SessionEvent::MapNotice1{{kCave}}});
  (void)update(state, message::SessionEvent{3, session::SessionEvent::MapNotice3{{kCave}}});
  EXPECT_FALSE(state.sessions.get(3)->toast);
  EXPECT_TRUE(state.map_scopes.areas.empty());
  // A toast without a button is only taken away.
  (void)dune().show_bind_toast("plain");
  // Pressing with no button to act on must clear the toast and leave the scopes as they were.
  press();
  EXPECT_FALSE(dune().toast);
  EXPECT_TRUE(state.map_scopes.areas.empty());
}

}  // namespace
}  // namespace korvel::ui::app
