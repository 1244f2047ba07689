// What the window takes from the grants the user received: who shared each
// map (and how the area list groups by them), the servers received maps
// are placed on by their sharers' host hints, and the copy families of the
// listing.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/overloaded.h"
#include "cloud/api/share_records.h"
#include "ui/windows/map_editor_window/area_list/area_list.h"
#include "ui/windows/map_editor_window/inspector/pane.h"
#include "ui/windows/map_editor_window/sharers.h"
#include "ui/windows/map_editor_window/window_fixture.h"

namespace korvel::ui::map_editor_window {
namespace {

using cloud::api::CloudError;
using cloud::api::ShareGrantRow;
using config::ScopeDelta;
using mapper::area_id;
using mapper::uuid_of;

// The number given to uuid_of is what deltas_of prints, so this folder reads as "atlas 60" in the
// expected lines.
const map::AtlasId kNorth{uuid_of(60)};
const map::AtlasId kSouth{uuid_of(61)};
// WindowFixture::shared gives map n the user id uuid_of(100 + n), so map 4 belongs to 104. The
// grouping test relies on that match to make Ann both sharer and owner.
const boost::uuids::uuid kAnn = uuid_of(104);  // the owner of the fixture's shared map 4
const boost::uuids::uuid kBea = uuid_of(91);

// Sets area for a grant on one map, atlas for a grant on a folder; the index test also passes
// neither. Without hints the grant names no servers.
ShareGrantRow grant(std::optional<map::AreaId> area, std::optional<map::AtlasId> atlas, boost::uuids::uuid grantor,
                    const char* nickname, int day, std::optional<std::vector<std::string>> hints = std::nullopt) {
  ShareGrantRow row;
  row.grant.area_id = area;
  row.grant.atlas_id = atlas;
  row.grant.grantor_id = grantor;
  row.grant.grantor_nickname = nickname;
  // The same for every grant, even those on Ann's own map, so a test can't tell owners apart by
  // this field.
  row.grant.owner_nickname = "Olga";
  // Days count from the default UtcTime, so day 2 is 48 hours after it. Only their order matters,
  // and equal days make a tie.
  row.grant.created_at = cloud::wire::UtcTime{} + std::chrono::hours(24 * day);
  row.grant.host_hints = std::move(hints);
  return row;
}

// A row of the map listing with just the fields these tests use: the folder the map lies in and
// the token it shares with its copies.
map::Area listed(const map::AreaId& id, std::optional<map::AtlasId> atlas = std::nullopt,
                 std::optional<std::string> family = std::nullopt) {
  map::Area a;
  a.id = id;
  a.atlas_id = atlas;
  a.family_token = std::move(family);
  return a;
}

TEST(SharerIndex, TheEarliestGrantNamesTheSharerAndAMapsOwnGrantBeatsItsFolders) {
  // For map 3, Bea's day 2 replaces Ann's day 5, and Ann's later entry for day 2 doesn't displace
  // Bea. The folder grant of day 1 is older than both, yet it names the sharer only for maps
  // without a grant of their own.
  const SharerIndex index = SharerIndex::build({
      grant(area_id(3), std::nullopt, kAnn, "Ann", 5),
      grant(area_id(3), std::nullopt, kBea, "Bea", 2),
      grant(area_id(3), std::nullopt, kAnn, "Ann", 2),  // a tie keeps the first
      grant(std::nullopt, kNorth, kAnn, "Ann", 1),
      grant(std::nullopt, std::nullopt, kAnn, "Ann", 0),  // neither: ignored
  });
  struct Case {
    const char* what;
    map::AreaId area;
    std::optional<map::AtlasId> atlas;
    std::optional<std::string> sharer;
  };
  const Case cases[] = {
      {"the earlier of two grants", area_id(3), std::nullopt, "Bea"},
      {"the map's grant beats an earlier folder grant", area_id(3), kNorth, "Bea"},
      {"a map in a shared folder", area_id(4), kNorth, "Ann"},
      {"a map of another folder", area_id(4), kSouth, std::nullopt},
      {"a loose map without a grant", area_id(4), std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto found = index.sharer_for(c.area, c.atlas);
    // No sharer and a sharer without a nickname both compare as nullopt here.
    EXPECT_EQ(found ? found->grantor_nickname : std::nullopt, c.sharer) << c.what;
  }
  // Five grants leave two entries: three fold into map 3's, one makes the folder's, and the last
  // has no key to be stored under.
  EXPECT_TRUE(index.by_area.size() == 1 && index.by_atlas.size() == 1);
}

// Adds a list of known servers to the window's model, for host hints to be matched against.
class SharersTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    // Must follow the base SetUp, which creates the model. The lambda reads hosts at each call,
    // and a later open() replaces the model and this setting with it.
    model->host_entries = [this] { return hosts; };
  }
  // Besides returning the deltas, homing changes model->scopes, so a second call with the same
  // grants can give a different answer.
  std::vector<ScopeDelta> home(const std::vector<ShareGrantRow>& grants, const std::vector<map::Area>& areas) {
    return apply_recipient_homing(*model, grants, areas);
  }

  // The spaces around the first host check that hosts are trimmed before matching. Two entries
  // share aardwolf.org on different ports: a hint with port 4000 picks the first, and one without
  // a port picks both.
  std::vector<config::HostEntry> hosts{{"Aardwolf", " aardwolf.org ", 4000},
                                       {"Aardwolf test", "aardwolf.org", 4010},
                                       {"Dune", "dune.net", 6789}};
};

// One line per delta, to read the homing's outcome at a glance.
std::vector<std::string> deltas_of(const std::vector<ScopeDelta>& deltas) {
  std::vector<std::string> out;
  // Joins the server names with commas in the set's own order, as in "Aardwolf,Aardwolf
  // test,Dune".
  const auto names = [](const config::HostKeySet& keys) {
    std::string s;
    for (const auto& k : keys) s += (s.empty() ? "" : ",") + k;
    return s;
  };
  for (const ScopeDelta& d : deltas) {
    out.push_back(std::visit(
        Overloaded{
            [&](const ScopeDelta::SetAtlas& a) { return fmt::format("atlas {} on {}", a.atlas.value.data[0], names(a.entries)); },
            [&](const ScopeDelta::SetArea& a) { return fmt::format("area {} on {}", a.area.value.data[0], names(a.entries)); },
            [](const ScopeDelta::AtlasSeen& a) { return fmt::format("atlas {} seen", a.atlas.value.data[0]); },
            [](const ScopeDelta::AreaSeen& a) { return fmt::format("area {} seen", a.area.value.data[0]); },
            [](const auto&) { return std::string("entry"); },
        },
        d.value));
  }
  return out;
}

using Lines = std::vector<std::string>;

// The rows run in order on one model, and what one marks as seen stays seen for the next. The
// second row depends on the first having placed the north folder, so rows can't be reordered or
// run alone.
TEST_F(SharersTest, ReceivedMapsArePlacedOnTheServersTheirHintsNameOnce) {
  struct Case {
    const char* what;
    std::vector<ShareGrantRow> grants;
    std::vector<map::Area> areas;
    Lines deltas;
    bool user_clears_north = false;  // first, as the user may
  };
  // In the third row the two maps lie in the same folder, so their hints are joined: aardwolf.org
  // gives two servers and dune.net:6789 the third, in a single change to the folder. The maps
  // themselves get no delta.
  const std::vector<Case> cases = {
      {"a folder hint in other letter case with its port",
       {grant(std::nullopt, kNorth, kAnn, "Ann", 1, {{" AardWolf.ORG:4000 "}})},
       {},
       {"atlas 60 on Aardwolf", "atlas 60 seen"}},
      {"once seen, the folder is skipped even with its servers removed",
       {grant(std::nullopt, kNorth, kAnn, "Ann", 1, {{"aardwolf.org:4000"}})},
       {},
       {},
       true},
      {"a hint without a port matches every port of the host; a map's grant in a folder pools on it",
       {grant(area_id(3), std::nullopt, kAnn, "Ann", 1, {{"aardwolf.org"}}),
        grant(area_id(4), std::nullopt, kAnn, "Ann", 1, {{"dune.net:6789"}})},
       {listed(area_id(3), kSouth), listed(area_id(4), kSouth)},
       {"atlas 61 on Aardwolf,Aardwolf test,Dune", "atlas 61 seen"}},
      {"a folder matching nothing is still seen",
       {grant(std::nullopt, map::AtlasId{uuid_of(62)}, kAnn, "Ann", 1, {{"dune.net:x"}})},
       {},
       {"atlas 62 seen"}},
      {"a loose map that matches nothing is left to the next fetch",
       {grant(area_id(5), std::nullopt, kBea, "Bea", 1, {{"elsewhere.org", "", "dune.net:1"}})},
       {listed(area_id(5))},
       {}},
      {"a loose map is placed and marked",
       {grant(area_id(6), std::nullopt, kBea, "Bea", 1, {{"dune.net:6789"}})},
       {listed(area_id(6))},
       {"area 6 on Dune", "area 6 seen"}},
      {"a loose map that already has servers is marked without a change",
       {grant(area_id(7), std::nullopt, kBea, "Bea", 1, {{"dune.net"}})},
       {listed(area_id(7))},
       {"area 7 seen"}},
  };
  // Gives map 7 a server before any row runs, so the last row finds it already placed and must not
  // add Dune.
  model->scopes.set_area_entry(area_id(7), "Aardwolf", true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Empties the folder's servers but leaves its seen mark, which is what keeps homing from
    // placing it again.
    if (c.user_clears_north) model->scopes.apply({ScopeDelta::SetAtlas{kNorth, {}}});
    // The order counts too: the placement comes before the seen mark.
    EXPECT_EQ(deltas_of(home(c.grants, c.areas)), c.deltas);
  }
  EXPECT_EQ(model->scopes.atlas_entries(kNorth), config::HostKeySet{}) << "the user's removal stays";
  EXPECT_EQ(model->scopes.area_entries(area_id(6)), config::HostKeySet{"Dune"});

  // The user takes the placed map off its server: the next fetch leaves it so.
  model->scopes.set_area_entry(area_id(6), "Dune", false);
  // Map 6 was marked as seen by its row above, so the same hint that placed it then yields nothing
  // now.
  EXPECT_EQ(deltas_of(home({grant(area_id(6), std::nullopt, kBea, "Bea", 1, {{"dune.net:6789"}})}, {listed(area_id(6))})),
            Lines{});
  // Without readable servers nothing matches, and folders are seen all the same.
  model->host_entries = nullptr;
  // The south folder was seen in the third row and gives no line; folder 63 is new and gets only
  // its mark.
  EXPECT_EQ(deltas_of(home({grant(std::nullopt, kSouth, kAnn, "Ann", 1, {{"dune.net"}}),
                       grant(std::nullopt, map::AtlasId{uuid_of(63)}, kAnn, "Ann", 1, {{"dune.net"}})},
                      {})),
            Lines{"atlas 63 seen"});
}

TEST_F(SharersTest, TheAnswerHomesIndexesAndTracesFamiliesAndAFailureKeepsWhatWasThere) {
  const std::vector<ShareGrantRow> grants{grant(area_id(6), std::nullopt, kBea, "Bea", 1, {{"dune.net:6789"}})};
  const std::vector<map::Area> areas{listed(area_id(6), std::nullopt, "fam"), listed(area_id(1), std::nullopt, "fam")};
  // Takes the grants and the listing as two separate results, either of which may be an error.
  Update u = on_sharers_loaded(*model, {grants, areas});
  ASSERT_TRUE(u.event);
  // The event carries the same deltas that homing applied, in the same order.
  EXPECT_EQ(deltas_of(std::get<event::ScopesChanged>(*u.event).deltas), (Lines{"area 6 on Dune", "area 6 seen"}));
  ASSERT_TRUE(model->sharers);
  EXPECT_EQ(model->sharers->sharer_for(area_id(6), std::nullopt)->grantor_nickname, "Bea");
  // Both maps carry the token "fam" and still make two entries, so tokens are kept per map.
  EXPECT_EQ(model->family_tokens.size(), 2U);

  // A failed half keeps its data and homes nothing.
  u = on_sharers_loaded(*model, {CloudError(CloudError::Network{"down"}), std::vector<map::Area>{}});
  // The grants failed, so the index built above still answers for map 6, while the empty listing
  // clears the tokens.
  EXPECT_FALSE(u.event);
  EXPECT_TRUE(model->sharers->sharer_for(area_id(6), std::nullopt));
  EXPECT_TRUE(model->family_tokens.empty()) << "the listing that came replaces the tokens";
  // Now the other half fails: the empty grants replace the index, so map 6 loses its sharer.
  u = on_sharers_loaded(*model, {std::vector<ShareGrantRow>{}, CloudError(CloudError::Network{"down"})});
  EXPECT_FALSE(u.event);
  EXPECT_FALSE(model->sharers->sharer_for(area_id(6), std::nullopt));
}

TEST_F(SharersTest, SharedMapsGroupByWhoSharedThemAndAReSharedMapNamesItsOwner) {
  // Starts over with a model that has no server; the host list from SetUp isn't carried over, and
  // grouping doesn't need it.
  open(std::nullopt);
  shared(3, "Keep", {.is_owner = false}, "Olga");
  shared(4, "Caves", {.is_owner = false}, "Ann");
  // Ann re-shares Olga's keep; Ann shared her own caves.
  model->sharers = SharerIndex::build(
      {grant(area_id(3), std::nullopt, kAnn, "Ann", 1), grant(area_id(4), std::nullopt, kAnn, "Ann", 1)});
  Lines shown;
  for (const area_list::Entry& e : area_list::build(*model)) {
    std::visit(Overloaded{
                   [&](const area_list::entry::GroupLabel& g) { shown.push_back(g.text); },
                   [&](const area_list::entry::Row& r) {
                     // The owner shows up only where the row carries one, which makes a re-shared
                     // map differ from one shared by its owner.
                     shown.push_back("  " + r.area.name + (r.area.owner ? " owned by " + *r.area.owner : ""));
                   },
                   [](const auto&) {},
               },
               e);
  }
  // Keep was stored before Caves but is listed after it. Its user id is 103, not Ann's 104, so its
  // row names Olga.
  EXPECT_EQ(shown, (Lines{"My maps", "  Area 1", "  Area 2", "Shared by Ann", "  Caves", "  Keep owned by Olga"}));
  // The inspector's heading says the same.
  EXPECT_EQ(inspector::sharer_attribution(*model, area_id(3)), "Shared by Ann · owned by Olga");
  // The grant gives Olga as owner here too, but the map's user id is Ann's, so no owner is added.
  EXPECT_EQ(inspector::sharer_attribution(*model, area_id(4)), "Shared by Ann");
  model->sharers.reset();
  // With no index, the name comes from the owner nickname that shared() put on the map.
  EXPECT_EQ(inspector::sharer_attribution(*model, area_id(3)), "Shared by Olga") << "by its owner until grants load";
}

}  // namespace
}  // namespace korvel::ui::map_editor_window
