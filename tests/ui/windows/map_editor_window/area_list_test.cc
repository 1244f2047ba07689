// The area list's entries in each of its modes, over a real mapper: what is
// grouped where, in which order, and what each row offers.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/overloaded.h"
#include "ui/windows/map_editor_window/area_list/area_list.h"
#include "ui/windows/map_editor_window/window_fixture.h"

namespace korvel::ui::map_editor_window {
namespace {

namespace al = area_list;
using mapper::area_id;

// Folder ids for these tests. A folder exists for the list only once a test puts it into
// model->atlases with a name.
const map::AtlasId kTown{mapper::uuid_of(201)};
const map::AtlasId kWilds{mapper::uuid_of(202)};

// One line per entry: the list as the user reads it.
std::vector<std::string> lines(const Model& m) {
  std::vector<std::string> out;
  for (const al::Entry& e : al::build(m)) {
    // The visitor has to handle every kind of entry, so a new kind does not compile here until it
    // has a line of its own.
    out.push_back(std::visit(
        Overloaded{
            [](const al::entry::GroupLabel& g) { return "label " + g.text; },
            [](const al::entry::ClassHeading& h) { return "heading " + h.text; },
            [](const al::entry::UnassignedHeader& u) {
              return fmt::format("unassigned {}{}", u.count, u.collapsed ? " collapsed" : "");
            },
            [](const al::entry::FolderHeader& f) {
              // The number is how many rows the folder entry holds, and it is printed for a
              // collapsed folder too, whose rows are then not listed.
              return fmt::format("folder {} ({}){}", f.folder.name, f.folder.rows.size(), f.collapsed ? " collapsed" : "");
            },
            [](const al::entry::Row& r) {
              std::string line = "  " + r.area.name;
              if (r.area.owner) line += " owned by " + *r.area.owner;
              // Rights are shown only on maps that are not the user's own. Admin is tested before
              // edit, so a map with both rights reads "[admin]".
              if (!r.area.mine) line += r.area.can_admin ? " [admin]" : r.area.can_edit ? " [edit]" : "";
              if (r.open) line += " *";
              if (r.offer_move) line += " move";
              return line;
            },
        },
        e));
  }
  return out;
}

using Lines = std::vector<std::string>;

TEST_F(WindowFixture, WithoutAServerOwnMapsAreFlatUntilThereIsAFolder) {
  open(std::nullopt);
  named(3, "beta");
  named(4, "Alpha");
  named(5, "alpha");
  send(message::SelectArea{area_id(4)});
  // Names sort without regard to case: "alpha" comes before "Area 1", where a plain byte
  // comparison would put the capital first. The star follows the selected map.
  EXPECT_EQ(lines(*model), (Lines{"label My maps", "  Alpha *", "  alpha", "  Area 1", "  Area 2", "  beta"}));

  // One folder is enough to change the layout: the five loose maps gather under "Loose maps" and
  // each row now offers a move. The listing states 0 maps for Town, but the header counts the
  // loaded row and shows 1.
  model->atlases = {map::AtlasListItem{kTown, "Town", {}, 0, true, true, std::nullopt}};
  named(6, "Market", kTown);
  EXPECT_EQ(lines(*model), (Lines{"label My maps", "folder Town (1)", "  Market move", "folder Loose maps (5)",
                                  "  Alpha * move", "  alpha move", "  Area 1 move", "  Area 2 move", "  beta move"}));
  // Collapsing removes the "Market" row but keeps the count, so the next folder moves up to index
  // 2.
  send(message::ToggleCollapsed{GroupKey::of_atlas(kTown)});
  EXPECT_EQ(lines(*model)[1], "folder Town (1) collapsed");
  EXPECT_EQ(lines(*model)[2], "folder Loose maps (5)");
}

TEST_F(WindowFixture, SharedMapsGroupByOwnerAndSessionMapsComeLast) {
  open(std::nullopt);
  shared(3, "Keep", {.is_owner = false, .can_edit = true}, "Zed");
  shared(4, "Caves", {.is_owner = false, .can_admin = true}, "Ann");
  // A sharer without a nickname is shown as "a friend". That group comes before the named ones,
  // which are sorted by name and not by the order in which the maps were added.
  shared(5, "Spire", {.is_owner = false}, nullptr);
  named(6, "Scratch");
  // Marking a map as ephemeral takes it out of "My maps" and puts it into the last group.
  backend->set_ephemeral({area_id(6)});
  EXPECT_EQ(lines(*model), (Lines{"label My maps", "  Area 1", "  Area 2", "label Shared by a friend", "  Spire",
                                  "label Shared by Ann", "  Caves [admin]", "label Shared by Zed", "  Keep [edit]",
                                  "label Session maps", "  Scratch"}));
  // A shared map is never the first one shown while one of the user's own exists.
  EXPECT_EQ(al::first_area_id(*mapper->get_current_atlas(), {}), kArea);
  // Now each map of the user's own is a session map, and the first map shown becomes a shared one,
  // Caves, ahead of all session maps.
  backend->set_ephemeral({area_id(1), area_id(2), area_id(6)});
  EXPECT_EQ(al::first_area_id(*mapper->get_current_atlas(), backend->ephemeral_area_ids()), area_id(4));
}

// Only the service hands a map over.
TEST_F(WindowFixture, OnlyOwnCloudMapsOfferATransfer) {
  open(std::nullopt);
  shared(3, "Keep", {.is_owner = true, .can_edit = true});
  shared(4, "Hall", {.is_owner = false, .can_admin = true});
  named(6, "Scratch");
  backend->set_ephemeral({area_id(6)});
  std::vector<std::string> offered;
  for (const al::Entry& e : al::build(*model)) {
    // Headers and labels are entries too, so get_if skips them before the map is asked whether it
    // can be handed over.
    if (const auto* r = std::get_if<al::entry::Row>(&e); r != nullptr && r->area.transferable()) {
      offered.push_back(r->area.name);
    }
  }
  EXPECT_EQ(offered, std::vector<std::string>{"Keep"}) << "not the maps of this device or session, nor a shared one";
}

TEST_F(WindowFixture, ThisServerHidesOtherServersMapsAndCountsTheUnassigned) {
  // No server is chosen here, so the fixture's own applies, which the headings below show to be
  // Aardwolf.
  model->atlases = {map::AtlasListItem{kTown, "Town", {}, 0, true, true, std::nullopt},
                    map::AtlasListItem{kWilds, "Wilds", {}, 0, true, true, std::nullopt}};
  named(3, "Market", kTown);
  named(4, "Swamp", kWilds);
  // Town is assigned to the current server and Wilds to another, which hides Wilds with its map
  // "Swamp" until all atlases are shown.
  model->scopes.set_atlas_entry(kTown, "Aardwolf", true);
  model->scopes.set_atlas_entry(kWilds, "Dune", true);
  shared(5, "Keep", {.is_owner = false}, "Zed");

  // The own loose maps are this server's; an unassigned shared map waits
  // under "Unassigned", which starts collapsed.
  EXPECT_EQ(lines(*model), (Lines{"label My maps", "folder Town (1)", "  Market move", "folder Loose maps (2)",
                                  "  Area 1 move", "  Area 2 move", "unassigned 1 collapsed"}));
  // The section is folded by the same message as a folder, only with its own key. It starts
  // collapsed, so the first toggle opens it.
  send(message::ToggleCollapsed{GroupKey::unassigned()});
  const Lines open = lines(*model);
  EXPECT_EQ(Lines(open.end() - 3, open.end()), (Lines{"unassigned 1", "label Shared by Zed", "  Keep"}));

  // With all atlases shown, the same maps are split by three headings, and the unassigned maps
  // stand under a plain heading instead of the header that folds.
  send(message::SetShowAllAtlases{true});
  EXPECT_EQ(lines(*model), (Lines{"heading On Aardwolf", "folder Town (1)", "  Market move", "folder Loose maps (2)",
                                  "  Area 1 move", "  Area 2 move", "heading Unassigned", "label Shared by Zed",
                                  "  Keep", "heading Other servers", "folder Wilds (1)", "  Swamp move"}));

  // Nothing unassigned: no section at all.
  model->scopes.set_area_entry(area_id(5), "Dune", true);
  send(message::SetShowAllAtlases{false});
  EXPECT_EQ(lines(*model).back(), "  Area 2 move");
}


// A folder someone shared with the user is theirs, not the user's: it lists
// under its sharer by its listed name, also before any of its maps loaded.
TEST_F(WindowFixture, ASharedFolderListsUnderItsSharerByItsName) {
  open(std::nullopt);
  const map::AtlasId kGuild{mapper::uuid_of(203)};
  model->atlases = {map::AtlasListItem{kTown, "Town", {}, 0, true, true, std::nullopt},
                    map::AtlasListItem{kGuild, "Guild halls", {}, 1, false, false, "Zed"},
                    map::AtlasListItem{kWilds, "Empty share", {}, 0, false, false, "Ann"}};
  // The map carries both its sharer's nickname and user id and the id of the shared folder, which
  // ties the folder to Zed through a loaded map.
  auto doc = mapper::area_doc(3, {mapper::room(1, "Theirs")});
  doc.area.name = "Keep";
  doc.area.access = map::AreaAccess{.is_owner = false};
  doc.area.owner_nickname = "Zed";
  doc.area.user_id = mapper::uuid_of(103);
  doc.area.atlas_id = kGuild;
  backend->put_area(doc);
  load();
  // An empty folder of the user's own is listed with (0), while the empty shared one is absent,
  // since no loaded map tells whose it is.
  EXPECT_EQ(lines(*model), (Lines{"label My maps", "folder Town (0)", "folder Loose maps (2)", "  Area 1 move",
                                  "  Area 2 move", "label Shared by Zed", "folder Guild halls (1)", "  Keep move"}));
  // Known from the grants received, the empty shared folder lists under Ann.
  SharerIndex sharers;
  // The index names the sharer by folder id, which needs no loaded map.
  sharers.by_atlas[kWilds] = Sharer{"Ann", "Ann", mapper::uuid_of(104)};
  model->sharers = sharers;
  const Lines with_grants = lines(*model);
  // The first five lines are the unchanged "My maps" block: its label, two folder headers and two
  // rows.
  EXPECT_EQ(Lines(with_grants.begin() + 5, with_grants.end()),
            (Lines{"label Shared by Ann", "folder Empty share (0)", "label Shared by Zed", "folder Guild halls (1)",
                   "  Keep move"}));
}

}  // namespace
}  // namespace korvel::ui::map_editor_window
