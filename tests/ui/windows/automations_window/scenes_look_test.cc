// The Automations window's sidebar and scenes over a full state, at the
// window's default and smallest size: every text fits where it is drawn.
// With KORVEL_SCREENSHOT_DIR set, each is kept as a PNG there.

#include <cstdlib>
#include <filesystem>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/store/runtime_catalogue.h"
#include "core/store/store_node.h"
#include "ui/app/fonts.h"
#include "ui/qt_app.h"
#include "ui/windows/automations_window/view/automations_view.h"
#include "ui/windows/automations_window/scene_look.h"
#include "ui/windows/automations_window/window_fixture.h"

namespace korvel::ui::automations_window {
namespace {

using session::AutomationKind;
using session::Origin;

// Builds a full window state by hand, draws the view from it at each size in scene_look::kSizes,
// checks that no text is clipped and keeps a shot. The fixture's constructor fills w, and a test
// edits w directly and then calls look, which bumps the revision, syncs the view and lets the
// layouts settle before it measures. Tests that take several shots change the same w in turn, so a
// setting lasts until it is put back.
session::AutomationSummary made(Origin origin, std::string name, AutomationKind kind, bool enabled = true) {
  session::AutomationSummary s;
  s.origin = std::move(origin);
  s.name = std::move(name);
  s.kind = kind;
  s.enabled = enabled;
  s.patterns = std::make_shared<const std::string>("^You are hungry");
  s.body.value = session::AutomationBody::Text{std::make_shared<const std::string>("eat bread")};
  return s;
}

package_plan::LockedPackage locked(std::string spec) {
  package_plan::LockedPackage p;
  p.specifier = std::move(spec);
  return p;
}

// The view's callback writes to w, which the base class holds, so w is built before the view and
// outlives it.
class ScenesLookTest : public AutomationsWindowTest {
 protected:
  // What update returns is dropped here, so a message changes w but starts no follow-up task and
  // no redraw; drawing happens in look.
  ScenesLookTest() : view([this](Message m) { (void)update(w, std::move(m)); }) {
    put("kk", alias("^kk (.+)$"));
    // The group is never closed, so this pattern does not compile and its row shows an error.
    put("broken", alias("(unclosed"));
    put("flee", alias("^flee$", "combat"));
    put("wimpy", alias("^wimpy$", "combat/escape"));
    put("cast", alias("^c (.+)$", "spells"));
    config::TriggerDefinition t;
    t.patterns = std::vector<std::string>{"^(\\w+) arrives\\.$"};
    t.package = "combat";
    put("arrival", model::Script{t});
    config::HotkeyDefinition h;
    put("F5 look", model::Script{h});
    w.folder_tree["combat"].children["escape"].enabled = true;
    w.folder_tree["spells"].enabled = false;
    // No script names travel, so its row can come from folder_tree alone; the merge below must run
    // after every switch is set.
    w.folder_tree["travel"].enabled = true;
    model::merge_folders(w.scripts, w.folder_tree);
    w.collapsed_folders.insert("travel");
    w.modules.push_back({"lib/food.ts", {}});
    w.live.reset({made(Origin::module("lib/food.ts"), "eat", AutomationKind::Alias),
                  made(Origin::module("lib/food.ts"), "drink", AutomationKind::Alias, false),
                  made(Origin::module("lib/food.ts"), "hungry", AutomationKind::Trigger)});
    // The key is "module:" plus the path in the Origin above; with any other spelling the group of
    // three would stay closed.
    w.expanded_creators.insert("module:lib/food.ts");
    // ann/combat and bob/Combat differ only in case, so they share one name group and each is
    // labelled with its owner.
    for (const auto* spec : {"korvel://ann/combat", "korvel://bob/Combat", "korvel://cy/mapper"}) {
      w.installed.packages.push_back(locked(spec));
      w.graph.installed.insert(spec);
    }
    w.graph.enabled = {{"korvel://ann/combat", true}, {"korvel://bob/Combat", false}, {"korvel://cy/mapper", true}};
    // Neither rooms nor paths is installed: both appear only as dependencies, and paths also waits
    // for consent.
    w.graph.requirements["korvel://cy/mapper"] = {{"korvel://dee/rooms", "^1"}, {"korvel://eve/paths", "^2"}};
    w.needs_consent.insert("korvel://eve/paths");
    // The same package goes by its bare name here and by "local:helpers" in the graph; the two
    // must agree.
    w.local_packages = {"helpers"};
    w.graph.local.insert("local:helpers");
    w.graph.requirements["local:helpers"] = {{"korvel://dee/rooms", ""}};
    w.host = "mud.example.org";
    w.selection = selection::Folder{"combat"};
    view.show();
  }

  void look(const std::string& name, dashboard::SessionLink link = dashboard::SessionLink::Connected) {
    // The tests change the state in place; update would have moved it on.
    ++w.revision;
    // One bump serves every size, since only the widget's size changes between rounds.
    for (const auto& size : scene_look::kSizes) {
      view.resize(size.width, size.height);
      view.sync(w, link);
      // Layout requests are posted, not run at once, and handling them may post more; measuring
      // before they are delivered would check stale positions.
      for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      QApplication::processEvents();
      scene_look::expect_nothing_clipped(view, name + size.suffix);
      scene_look::keep_shot(view, name + size.suffix);
    }
  }

  // Members are initialised in declaration order, so this must stay above view: Qt needs the
  // application object before any widget, and the fonts must be in place before text is measured.
  bool app_ready = (test::qt_app(), (void)app::register_embedded_fonts(), app::apply_default_font(), true);
  view::AutomationsView view;
};

TEST_F(ScenesLookTest, TheDashboardAndTheWholeSidebar) { look("scenes-01-dashboard"); }

TEST_F(ScenesLookTest, AFilterChipTheCreateMenuAndASearch) {
  w.sidebar_filter = 1;
  w.create_menu_open = true;
  look("scenes-02-aliases-chip-menu");
  // Without this reset the search shot would still be limited to aliases and have the menu open.
  w.sidebar_filter = 0;
  w.create_menu_open = false;
  // Matching folds case, so the capital finds "broken" and "flee" but not "kk".
  w.search = "E";
  look("scenes-03-search");
  w.search.clear();
  w.sidebar_filter = 6;
  // The pair names the requiring package first and the required one second.
  w.selection = selection::Dependency{"korvel://cy/mapper", "korvel://eve/paths"};
  look("scenes-08-packages-and-dependencies");
}

TEST_F(ScenesLookTest, TheLoadErrorsAndARunTimeAutomation) {
  w.pane = pane::LoadErrors{std::make_shared<const std::vector<std::string>>(std::vector<std::string>{
      "Failed to parse aliases.json for server 'srv': expected ',' at line 3",
      "Failed to load a script which belongs in 'combat/kk', which is not a folder"})};
  look("scenes-04-load-errors");
  // The last number is the kind, 1 for a trigger. Pane and selection carry the same three values
  // so that the scene and the marked row agree.
  w.pane = pane::CreatorAutomation{"module:lib/food.ts", "hungry", 1};
  w.selection = selection::CreatorAutomation{"module:lib/food.ts", "hungry", 1};
  look("scenes-05-run-time-trigger");
}

TEST_F(ScenesLookTest, TheStoreScene) {
  w.pane = pane::Store{};
  // No catalogue has been set yet, which is what makes the scene wait.
  look("scenes-06-store-waiting", dashboard::SessionLink::Connecting);
  auto snapshot = std::make_shared<store::CatalogueSnapshot>();
  auto root = store::ObjectNode::make();
  bool collided = false;
  root->put("hp", store::Node::unsigned_number(25), collided);
  root->put("room", store::Node::string("The Guild Hall"), collided);
  snapshot->producers.push_back({"user", store::Node::object(std::move(root)), store::Usage{2, 1536}});
  // Milliseconds since the epoch; sample times count back from it, so their ages do not depend on
  // when the test runs.
  const auto now = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  for (const auto& [owner, name, declared] : {std::tuple{"user", "health", false}, std::tuple{"korvel://ann/combat", "target", true}}) {
    store::CatalogueEntryView e;
    e.producer = owner;
    e.name = std::make_shared<const std::string>(name);
    e.declared = declared;
    e.created_at_run_time = !declared;
    e.count = 12;
    e.shape = "{ hp: number; of: number }";
    if (declared) e.declared_texts = {std::make_shared<const std::string>("interface Target {\n  name: string;\n}"),
                                      std::make_shared<const std::string>("/** Who we fight. */")};
    // Oldest first: sample 0 is 12 * 45 s = 9 minutes old with hp 0, sample 11 is 45 s old with hp
    // 33 and alone has the last flag set.
    for (int i = 0; i < 12; ++i) {
      e.samples.push_back(std::make_shared<const store::CatalogueSample>(store::CatalogueSample{
          fmt::format(R"({{"hp": {}, "of": 40}})", i * 3), std::make_shared<const std::string>("user"),
          now - static_cast<std::uint64_t>((12 - i) * 45'000), i == 11}));
    }
    snapshot->entries.push_back(std::move(e));
  }
  w.catalogue = snapshot;
  look("scenes-07-store");
}

TEST_F(ScenesLookTest, AnEmptyServerThenTwoThousandItemsAndALargeStore) {
  w.scripts.clear();
  w.folder_tree.clear();
  w.modules.clear();
  w.live.reset({});
  w.installed.packages.clear();
  w.local_packages.clear();
  // Resetting the whole graph also drops the enabled flags, requirements and local entries.
  w.graph = {};
  w.selection = selection::Dashboard{};
  look("scenes-09-empty");
  w.pane = pane::Store{};
  // An empty snapshot is not the same as none: the store has answered and holds nothing.
  w.catalogue = std::make_shared<store::CatalogueSnapshot>();
  look("scenes-10-store-empty");

  // Every fourth item is a trigger, giving 500 triggers and 1500 aliases. Names are padded to four
  // digits so that text order is number order.
  for (int i = 0; i < 2000; ++i) {
    const auto name = fmt::format("cast{:04}", i);
    if (i % 4 == 3) {
      config::TriggerDefinition t;
      t.patterns = std::vector<std::string>{fmt::format("^You hit (\\w+) for {} damage", i)};
      // 40 is a multiple of 4, so each such i reaches this branch: 3, 43, 83 and so on, 50
      // triggers in combat.
      if (i % 40 == 3) t.package = "combat";
      auto level = model::upsert_script_folder(w.scripts, t.package);
      std::get<model::ScriptTree*>(level)->insert_or_assign(name, model::Script{t});
    } else {
      // Multiples of 10 are even and so never take the trigger branch; all 200 of them land in
      // spells.
      auto a = alias(fmt::format("^cast{} (.+)$", i), i % 10 == 0 ? std::optional<std::string>("spells") : std::nullopt);
      auto level = model::upsert_script_folder(w.scripts, *a.package());
      std::get<model::ScriptTree*>(level)->insert_or_assign(name, std::move(a));
    }
  }
  w.folder_tree["combat"].enabled = true;
  w.folder_tree["spells"].enabled = false;
  model::merge_folders(w.scripts, w.folder_tree);
  // 1 is neither 3 modulo 4 nor a multiple of 10, so cast0001 is an alias at the top level, hence
  // no folder.
  w.selection = selection::Script{{"cast0001", std::nullopt}};
  // A state of 90,000 values in 300 groups.
  auto root = store::ObjectNode::make();
  bool collided = false;
  for (int g = 0; g < 300; ++g) {
    auto group = store::ObjectNode::make();
    for (int k = 0; k < 300; ++k) group->put(fmt::format("k{}", k), store::Node::unsigned_number(static_cast<std::uint64_t>(g * k)), collided);
    root->put(fmt::format("room{}", g), store::Node::object(std::move(group)), collided);
  }
  auto snapshot = std::make_shared<store::CatalogueSnapshot>();
  // The usage is given by hand, not computed; its first number must be kept equal to 300 * 300.
  snapshot->producers.push_back({"user", store::Node::object(std::move(root)), store::Usage{90'000, 1'900'000}});
  w.catalogue = snapshot;
  // The scene draws a snapshot that follows another at its own pace.
  view.sync(w);
  // qWait runs the event loop, so timers can fire before the shot is taken.
  QTest::qWait(400);
  look("scenes-11-store-large");
  w.pane = pane::Dashboard{};
  look("scenes-12-two-thousand");
}

}  // namespace
}  // namespace korvel::ui::automations_window
