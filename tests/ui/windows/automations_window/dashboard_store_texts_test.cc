// The dashboard's counts and the Session Store scene's texts, from plain
// window state and catalogue entries.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ui/windows/automations_window/dashboard/dashboard_stats.h"
#include "ui/windows/automations_window/store_inspector/catalogue_texts.h"
#include "ui/windows/automations_window/update.h"

namespace korvel::ui::automations_window {
namespace {

// Checks, on window state and catalogue entries built by hand, the values that the dashboard and
// the Session Store scene show, without drawing a window. This helper fills only the script tree
// that dashboard_stats walks; folder switches, local packages and lock entries are set straight on
// the State. The store tests hand entries and samples to the text functions, and the last test
// drives update() with messages. No State is shared between tests, so counts start from zero.
void put(State& w, const std::string& name, std::string pattern, std::optional<std::string> folder,
         bool enabled = true) {
  config::AliasDefinition a;
  a.pattern = std::move(pattern);
  a.package = std::move(folder);
  a.enabled = enabled;
  model::Script script{a};
  auto level = model::upsert_script_folder(w.scripts, *script.package());
  // std::get throws if the folder could not be made, so a bad setup stops here instead of giving
  // wrong counts. The folder is looked up before the script is moved into the tree.
  std::get<model::ScriptTree*>(level)->insert_or_assign(name, std::move(script));
}

TEST(DashboardStats, CountsWhatLoadsAndFindsTheFirstErrorDepthFirst) {
  State w;
  auto empty = dashboard::dashboard_stats(w);
  EXPECT_EQ(std::tuple(empty.active, empty.errors, empty.disabled, empty.packages), std::tuple(0U, 0U, 0U, 0U));
  EXPECT_FALSE(empty.first_error.has_value());

  // Of these five only "ok" loads, since "(" is an unclosed group. "zz_broken" and "deep_broken"
  // make the 2 errors; "off_broken" and "in_off_folder" make the 2 disabled.
  put(w, "ok", "a", std::nullopt);
  put(w, "zz_broken", "(", std::nullopt);
  put(w, "deep_broken", "(", "b/c");
  put(w, "off_broken", "(", std::nullopt, false);
  put(w, "in_off_folder", "(", "off");
  // Folder switches live in folder_tree, apart from the scripts, and operator[] creates the
  // entries that put() did not.
  w.folder_tree["b"].children["c"].enabled = true;
  w.folder_tree["off"].enabled = false;
  const auto stats = dashboard::dashboard_stats(w);
  EXPECT_EQ(stats.active, 1U);
  EXPECT_EQ(stats.errors, 2U);
  // A broken script that is switched off, itself or by its folder, is only disabled.
  EXPECT_EQ(stats.disabled, 2U);
  ASSERT_TRUE(stats.first_error.has_value());
  // Folder "b" sorts before "zz_broken": the walk goes into it first.
  EXPECT_EQ(*stats.first_error, (model::ScriptKey{"deep_broken", "b/c"}));
}

TEST(DashboardStats, ALocalPackageInTheLockCountsOnce) {
  State w;
  w.local_packages = {"mine", "other"};
  for (const auto* spec : {"korvel://local/mine", "korvel://ann/combat"}) {
    package_plan::LockedPackage p;
    p.specifier = spec;
    w.installed.packages.push_back(p);
  }
  EXPECT_EQ(dashboard::dashboard_stats(w).packages, 3U);
}

TEST(DashboardStats, TheSessionMarkNamesWhereTheSessionStands) {
  using dashboard::SessionLink;
  struct Case {
    SessionLink link;
    std::string_view text;
    model::NodeStatus tone;
  };
  const Case cases[] = {{SessionLink::Connected, "Connected", model::NodeStatus::Enabled},
                        {SessionLink::Connecting, "Connecting…", model::NodeStatus::Inactive},
                        {SessionLink::Disconnected, "Disconnected", model::NodeStatus::Disabled},
                        {SessionLink::None, "No session", model::NodeStatus::Disabled}};
  for (const auto& c : cases) {
    EXPECT_EQ(dashboard::link_mark(c.link).text, c.text);
    EXPECT_EQ(dashboard::link_mark(c.link).tone, c.tone);
  }
}

namespace si = store_inspector;

TEST(StoreTexts, SizesAndAges) {
  // The unit is chosen from the byte count before rounding: 1048575 is one short of a MiB, so it
  // stays in KiB although it rounds to 1024.0.
  const std::pair<std::uint64_t, std::string_view> sizes[] = {
      {0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KiB"}, {1536, "1.5 KiB"}, {1048575, "1024.0 KiB"},
      {1048576, "1.0 MiB"}, {5u * 1048576u, "5.0 MiB"}};
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(si::size_text(bytes), text) << bytes;
  // Larger than the greatest age below, so the unsigned now - age cannot wrap.
  const std::uint64_t now = 10'000'000'000;
  // Ages are in milliseconds and cut down to whole units. Seconds and minutes run up to 99 before
  // the next unit takes over: 6'000'000 ms is 100 minutes and reads as 1h, and hours do not turn
  // into days.
  const std::pair<std::uint64_t, std::string_view> ages[] = {
      {0, "just now"},       {2'999, "just now"},  {3'000, "3s ago"},     {99'999, "99s ago"},
      {100'000, "1m ago"},   {5'999'999, "99m ago"}, {6'000'000, "1h ago"}, {90'000'000, "25h ago"}};
  for (const auto& [age, text] : ages) EXPECT_EQ(si::age_text(now, now - age), text) << age;
  // A clock behind the sample reads as now, not as a huge age.
  EXPECT_EQ(si::age_text(now, now + 50'000), "just now");
}

TEST(StoreTexts, DeclarationKeepsSixLines) {
  // Exactly six lines pass unchanged; a seventh is replaced by the mark at the end of the sixth.
  EXPECT_EQ(si::declaration_head("1\n2\n3\n4\n5\n6"), "1\n2\n3\n4\n5\n6");
  EXPECT_EQ(si::declaration_head("1\n2\n3\n4\n5\n6\n7"), "1\n2\n3\n4\n5\n6 …");
  EXPECT_EQ(si::declaration_head("a\r\nb\r\nc"), "a\nb\nc");
  EXPECT_EQ(si::declaration_head("{ hp: number }"), "{ hp: number }");
}

TEST(StoreTexts, ProvenanceSamplesAndGroups) {
  store::CatalogueEntryView e;
  struct Case {
    bool declared, made;
    std::uint64_t count;
    std::string_view text;
  };
  // A count of zero adds the "not seen" note to a declared entry, but not to one created at
  // runtime.
  const Case cases[] = {{true, false, 3, "declared"},
                        {true, false, 0, "declared · not seen this session"},
                        {false, true, 0, "created at runtime"},
                        {false, false, 4, "observed · undeclared"}};
  for (const auto& c : cases) {
    e.declared = c.declared;
    e.created_at_run_time = c.made;
    e.count = c.count;
    EXPECT_EQ(si::provenance_of(e), c.text);
  }
  std::vector<store::SharedSample> samples;
  // Samples run from oldest to newest and only the last is truncated, so the five recent ones must
  // come back reversed, 11 down to 7.
  for (int i = 0; i < 12; ++i) {
    samples.push_back(std::make_shared<const store::CatalogueSample>(
        store::CatalogueSample{std::to_string(i), std::make_shared<const std::string>("gmcp"),
                               static_cast<std::uint64_t>(i), i == 11}));
  }
  const auto recent = si::recent_samples(samples);
  ASSERT_EQ(recent.size(), 5U);
  EXPECT_EQ(recent.front()->payload, "11");
  EXPECT_EQ(recent.back()->payload, "7");
  EXPECT_EQ(si::sample_meta(11, *recent.front()), "just now · gmcp · truncated");
  EXPECT_EQ(si::recent_samples({samples.begin(), samples.begin() + 2}).size(), 2U);

  // A group starts wherever the producer differs from the entry before. The last "user" therefore
  // starts a new group, although "user" came up earlier.
  std::vector<store::CatalogueEntryView> entries(4);
  const char* owners[] = {"user", "user", "gmcp", "user"};
  for (std::size_t i = 0; i < 4; ++i) entries[i].producer = owners[i];
  std::vector<bool> starts;
  for (std::size_t i = 0; i < 4; ++i) starts.push_back(si::starts_group(entries, i));
  EXPECT_EQ(starts, (std::vector<bool>{true, false, true, true}));
}

TEST(StoreScene, ReopeningShowsOnlySnapshotsSentSinceItOpened) {
  State w;
  (void)update(w, message::OpenStore{});
  (void)update(w, message::CatalogueUpdated{std::make_shared<const store::CatalogueSnapshot>()});
  // Even a snapshot without entries counts as received, so a null catalogue means that none has
  // arrived.
  ASSERT_NE(w.catalogue, nullptr);
  // Opened again while open: the snapshot is kept.
  (void)update(w, message::OpenStore{});
  EXPECT_NE(w.catalogue, nullptr);
  (void)update(w, message::ShowDashboard{});
  (void)update(w, message::OpenStore{});
  EXPECT_EQ(w.catalogue, nullptr);
}

}  // namespace
}  // namespace korvel::ui::automations_window
