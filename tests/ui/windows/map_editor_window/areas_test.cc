// Maps and folders managed from the map editor window, over a real mapper:
// creation through the storage, renames and deletes only where allowed,
// moves between folders of the same storage, the server checklist, and the
// failures the user must see.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "cloud/http/http_request.h"
#include "cloud/mapper/atlas_cache.h"
#include "support/run_awaits.h"
#include "ui/windows/map_editor_window/window_fixture.h"

namespace korvel::ui::map_editor_window {
namespace {

using mapper::area_id;

// Two folder ids without any fixed role. Each test decides through model->atlases and
// local_atlas_ids who owns a folder and where it is stored, so kLocal is a local folder in one
// test and somebody else's in another.
const map::AtlasId kTown{mapper::uuid_of(201)};
const map::AtlasId kLocal{mapper::uuid_of(202)};

// Gives the open dialog if it is of the requested kind. Null means either that no dialog is open
// or that a different one is. The pointer leads into model.modal, so it must be fetched again
// after a message that closes or replaces the dialog.
template <class Dialog>
const Dialog* dialog(const Model& m) {
  return m.modal ? std::get_if<Dialog>(&*m.modal) : nullptr;
}

TEST_F(WindowFixture, ANewMapIsMadeUnderItsTrimmedNameShownAndClaimedForTheServer) {
  send(message::OpenNewArea{});
  send(message::NewAreaNameChanged{"   "});
  // A name of spaces only is trimmed to nothing: no event comes back, and the count shows that the
  // backend was never called.
  EXPECT_FALSE(send(message::CreateArea{}));
  EXPECT_EQ(backend->count("create_area"), 0u);

  send(message::NewAreaNameChanged{"  Harbour "});
  // The returned event carries the scope change for the new map. The server entry is also already
  // in the model's own scopes, as the last check of this part shows.
  const auto bound = send(message::CreateArea{});
  EXPECT_FALSE(model->modal);
  ASSERT_TRUE(model->editor.area);
  // The new map is found through editor.area, which proves that it was selected as well as
  // created.
  const mapper::AreaPtr made = mapper->get_current_atlas()->get_area(*model->editor.area);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->name(), "Harbour");
  ASSERT_TRUE(bound);
  EXPECT_EQ(std::get<event::ScopesChanged>(*bound).deltas.size(), 1u);
  EXPECT_EQ(model->scopes.area_entries(made->id()), config::HostKeySet{"Aardwolf"});

  // A refusal stays in the dialog, the name as typed.
  backend->fail("create_area", cloud::api::CloudError::Network{"offline"});
  send(message::OpenNewArea{});
  send(message::NewAreaNameChanged{"Docks"});
  send(message::CreateArea{});
  // On failure the dialog stays open with its error set, so the user can try again without typing
  // the name anew.
  ASSERT_NE(dialog<modal::NewArea>(*model), nullptr);
  EXPECT_TRUE(dialog<modal::NewArea>(*model)->error);
  EXPECT_EQ(dialog<modal::NewArea>(*model)->name, "Docks");
}

TEST_F(WindowFixture, ANewMapWhoseAnswerWasLostShowsWhyAndReadsTheListAgain) {
  using cloud::api::CloudError;
  // The marker kAnswerLost inside the text is what sets this error apart; both rows below are
  // otherwise the same Network error. When only the answer was lost, the map may exist after all,
  // so the list has to be read again.
  const std::string lost = fmt::format("error sending request: reset; {}", cloud::http::kAnswerLost);
  struct Row {
    const char* what;
    CloudError error;
    bool reloads;
  };
  for (const Row& row : {Row{"an answer lost on the way", CloudError::Network{lost}, true},
                         Row{"a plain refusal", CloudError::Network{"offline"}, false}}) {
    SCOPED_TRACE(row.what);
    backend->fail("create_area", row.error);
    send(message::OpenNewArea{});
    send(message::NewAreaNameChanged{"Docks"});
    // The steps are run by hand here so that each task can be looked at: the first one yields the
    // answer of the storage, and feeding that answer back gives a second update whose task may
    // hold the reload.
    std::vector<Message> answers = test::run_awaits(update(*model, message::CreateArea{}).task, io->executor());
    ASSERT_EQ(answers.size(), 1u);
    Update answered = update(*model, std::move(answers.front()));
    ASSERT_NE(dialog<modal::NewArea>(*model), nullptr);
    // The text shown is the same display() in both cases; only the reload differs.
    EXPECT_EQ(dialog<modal::NewArea>(*model)->error, row.error.display());
    const std::vector<Message> reloads = test::run_awaits(std::move(answered.task), io->executor());
    const bool listed = std::ranges::any_of(
        reloads, [](const Message& m) { return std::holds_alternative<message::AtlasesLoaded>(m); });
    EXPECT_EQ(listed, row.reloads);
    // The failure left the dialog open, so it is dropped before the next row.
    model->modal.reset();
  }
}

TEST_F(WindowFixture, RenameAndDeleteAreOnlyForOwnersAndAdmins) {
  // Edit rights alone are not enough to rename or delete, whereas admin rights without ownership
  // are.
  shared(3, "Keep", {.is_owner = false, .can_edit = true});
  shared(4, "Caves", {.is_owner = false, .can_admin = true});
  struct Case {
    map::AreaId area;
    bool allowed;
  };
  for (const Case& c : {Case{kArea, true}, Case{area_id(3), false}, Case{area_id(4), true}}) {
    SCOPED_TRACE(c.allowed);
    // The rename begun for kArea would otherwise still be set when map 3 is tried, and a refused
    // rename would look accepted.
    model->renaming_area.reset();
    send(message::StartAreaRename{c.area});
    EXPECT_EQ(model->renaming_area.has_value(), c.allowed);
    send(message::OpenDeleteArea{c.area});
    EXPECT_EQ(dialog<modal::DeleteArea>(*model) != nullptr, c.allowed);
    // Closes the dialog for the same reason, so that one row's dialog is not taken for the next
    // one's.
    send(message::CloseModal{});
  }
  // An empty name keeps the old one; spaces around a new one go.
  send(message::StartAreaRename{kArea});
  send(message::AreaRenameChanged{"  "});
  send(message::CommitAreaRename{});
  EXPECT_EQ(area(kArea)->name(), "Area 1");
  send(message::StartAreaRename{kArea});
  send(message::AreaRenameChanged{" Gatehouse "});
  send(message::CommitAreaRename{});
  EXPECT_FALSE(model->renaming_area);
  EXPECT_EQ(area(kArea)->name(), "Gatehouse");
}

TEST_F(WindowFixture, DeletingAnyMapShowsTheFirstOfTheListAndEmptiesUndo) {
  // "Aaa" sorts before "Area 1" and "Area 2", which makes map 3 the first of the list once kArea
  // is gone.
  named(3, "Aaa");
  send(message::SelectArea{kOther});
  // Moving a room on kOther puts one command on the undo stack, so there is something to empty
  // later.
  model->editor.select(map_widget::MapEntity::of_room(7));
  send(message::Hotkey{kWindow, hotkey::Move{1, 0}});
  ASSERT_FALSE(model->commands.empty());
  send(message::OpenDeleteArea{kArea});
  ASSERT_NE(dialog<modal::DeleteArea>(*model), nullptr);
  // The dialog counts the rooms of the map to be deleted, not those of the map on screen.
  EXPECT_EQ(dialog<modal::DeleteArea>(*model)->rooms, 3u);
  send(message::ConfirmDeleteArea{});
  EXPECT_FALSE(mapper->get_current_atlas()->get_area(kArea));
  // The editor showed kOther, which was not deleted, and still goes to the first map of the list.
  // The undo stack is emptied too, although its command belonged to kOther.
  EXPECT_EQ(model->editor.area, area_id(3));
  EXPECT_TRUE(model->commands.empty());
}

TEST_F(WindowFixture, TheMoveDialogOffersFoldersOfTheMapsOwnStorageByName) {
  model->atlases = {map::AtlasListItem{kLocal, "attic", {}, 0, true, true, std::nullopt},
                    map::AtlasListItem{kTown, "Town", {}, 0, true, true, std::nullopt},
                    map::AtlasListItem{map::AtlasId{mapper::uuid_of(203)}, "barn", {}, 0, true, true, std::nullopt}};
  // Only "attic" is marked as local. Area 1 is not a map of that storage, so two of the three
  // folders remain.
  model->local_atlas_ids = {kLocal};
  send(message::OpenMoveArea{kArea});
  const auto* move = dialog<modal::MoveArea>(*model);
  ASSERT_NE(move, nullptr);
  ASSERT_EQ(move->folders.size(), 2u);
  // The folders are sorted without regard to case; by bytes "Town" would come before "barn".
  EXPECT_EQ(move->folders[0].second, "barn");
  EXPECT_EQ(move->folders[1].second, "Town");
  // The map lies in no folder yet, so there is no current one to point out.
  EXPECT_FALSE(move->current);

  // The target folder comes first and the map second. The move closes the dialog, so the pointer
  // taken above must not be used after this.
  send(message::MoveAreaToAtlas{kTown, kArea});
  EXPECT_FALSE(model->modal);
  EXPECT_EQ(area(kArea)->meta().atlas_id, kTown);
  // Someone else's map does not move, nor does the dialog open for it.
  shared(3, "Keep", {.is_owner = false, .can_edit = true, .can_admin = true});
  send(message::OpenMoveArea{area_id(3)});
  EXPECT_FALSE(model->modal);
}

TEST_F(WindowFixture, EachTickOfTheServerChecklistIsOneChangeOfTheScopes) {
  model->scopes.set_area_entry(kArea, "Dune", true);
  send(message::OpenServerScopes{ScopeTarget{kArea}});
  const auto* scope = dialog<modal::Scope>(*model);
  ASSERT_NE(scope, nullptr);
  EXPECT_EQ(scope->name, "Area 1");
  // The checklist offers the current server, Aardwolf, together with Dune, which is known from the
  // map's own entry. Only Dune is ticked.
  EXPECT_EQ(scope->servers, (std::vector<std::string>{"Aardwolf", "Dune"}));
  EXPECT_EQ(scope->entries, (std::set<std::string>{"Dune"}));

  // False takes the tick away, which comes out as a single delta with add unset instead of a new
  // full set of scopes.
  const auto changed = send(message::ToggleServerScope{"Dune", false});
  ASSERT_TRUE(changed);
  const auto& deltas = std::get<event::ScopesChanged>(*changed).deltas;
  ASSERT_EQ(deltas.size(), 1u);
  const auto& entry = std::get<config::ScopeDelta::AreaEntry>(deltas[0].value);
  EXPECT_EQ(entry.host_key, "Dune");
  EXPECT_FALSE(entry.add);
  // The open dialog follows the change at once.
  EXPECT_TRUE(dialog<modal::Scope>(*model)->entries.empty());

  // Scopes changed elsewhere reach the open checklist.
  config::MapScopes elsewhere;
  elsewhere.set_area_entry(kArea, "Aardwolf", true);
  // The incoming scopes replace the former ones, so the checklist now shows just the Aardwolf
  // entry they contain.
  send(message::MapScopesChanged{elsewhere});
  EXPECT_EQ(dialog<modal::Scope>(*model)->entries, (std::set<std::string>{"Aardwolf"}));
}

TEST_F(WindowFixture, AFolderRenameOrDeleteTheStorageRefusedIsToldAndReloaded) {
  // The two flags after the count are what separate the user's own folder from somebody else's:
  // both are set for Town, and neither for "Theirs", which refuses rename and delete.
  model->atlases = {map::AtlasListItem{kTown, "Town", {}, 2, true, true, std::nullopt},
                    map::AtlasListItem{kLocal, "Theirs", {}, 1, false, false, std::nullopt}};
  // Someone else's folder takes neither.
  send(message::StartAtlasRename{kLocal});
  EXPECT_FALSE(model->renaming_atlas);
  send(message::OpenDeleteAtlas{kLocal});
  EXPECT_FALSE(model->modal);

  send(message::StartAtlasRename{kTown});
  send(message::AtlasRenameChanged{" Old town "});
  // The new name, trimmed, stands in the list before the storage has answered. The pending task is
  // only checked for being there and is not run.
  auto out = update(*model, message::CommitAtlasRename{});
  EXPECT_EQ(model->atlases[0].name, "Old town");
  EXPECT_FALSE(out.task.empty());
  // The refusals are handed in as ready messages, so no storage has to fail. Both have to produce
  // exactly one notice holding the action and the reason.
  for (const auto& [text, failure] : {std::pair{"renamed", Message{message::AtlasRenamed{"no such folder"}}},
                                      std::pair{"deleted", Message{message::AtlasDeleted{"no such folder"}}}}) {
    model->notices.clear();
    Update failed = update(*model, failure);
    ASSERT_EQ(model->notices.size(), 1u);
    EXPECT_NE(model->notices[0].find(text), std::string::npos);
    EXPECT_NE(model->notices[0].find("no such folder"), std::string::npos);
    EXPECT_FALSE(failed.task.empty()) << "the list is fetched again";
  }

  send(message::OpenDeleteAtlas{kTown});
  ASSERT_NE(dialog<modal::DeleteAtlas>(*model), nullptr);
  // No map was put into Town in this test, and the dialog shows the 2 from the listing.
  EXPECT_EQ(dialog<modal::DeleteAtlas>(*model)->maps, 2);
}


// "Delete folder" asks with what the folder holds now, not with the count
// of the last listing.
TEST_F(WindowFixture, DeletingAFolderCountsTheMapsItHoldsNow) {
  // The listing claims 0 maps while one is then loaded into the folder, so the 1 expected below
  // can come only from the loaded maps.
  model->atlases = {map::AtlasListItem{kTown, "Town", {}, 0, true, true, std::nullopt}};
  named(3, "Market", kTown);
  send(message::OpenDeleteAtlas{kTown});
  ASSERT_NE(dialog<modal::DeleteAtlas>(*model), nullptr);
  EXPECT_EQ(dialog<modal::DeleteAtlas>(*model)->maps, 1);
  send(message::CloseModal{});
  named(4, "Docks", kTown);
  // The dialog is closed and opened again, and the count now includes the second map.
  send(message::OpenDeleteAtlas{kTown});
  EXPECT_EQ(dialog<modal::DeleteAtlas>(*model)->maps, 2);
}

}  // namespace
}  // namespace korvel::ui::map_editor_window
