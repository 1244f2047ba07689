#pragma once

// One handler per window message, in the file of its group: the canvas,
// tools, history, keys and window-wide messages (model.cc), the maps,
// folders and panes (areas.cc), and the dialogs (dialogs.cc). A message
// without a handler does not compile (model.cc).

#include <concepts>
#include <type_traits>

#include "ui/windows/map_editor_window/model.h"

namespace korvel::ui::map_editor_window {

// The canvas, its tools, levels and history, and the keys.
Update handle(Model& m, message::Editor& e);
Update handle(Model& m, message::SelectArea& s);
Update handle(Model& m, message::SetTool& t);
Update handle(Model& m, message::LevelUp& l);
Update handle(Model& m, message::LevelDown& l);
Update handle(Model& m, message::Undo& u);
Update handle(Model& m, message::Redo& r);
Update handle(Model& m, message::Hotkey& h);
Update handle(Model& m, message::CommandOutcome& o);
Update handle(Model& m, message::Inspector& i);

// The window as a whole: the tick, the player, sign-in, sync, the maps
// used to find the player.
Update handle(Model& m, message::Tick& t);
Update handle(Model& m, message::LocationChanged& l);
Update handle(Model& m, message::CloseModal& c);
Update handle(Model& m, message::AtlasesLoaded& a);
Update handle(Model& m, message::SignIn& s);
Update handle(Model& m, message::DismissSignInBanner& d);
Update handle(Model& m, message::SyncNow& s);
Update handle(Model& m, message::SetShowAllAtlases& s);
Update handle(Model& m, message::ToggleAreaActive& t);
Update handle(Model& m, message::UseOnlyThisCopy& u);
Update handle(Model& m, message::SharersLoaded& s);
Update handle(Model& m, message::AreaReloaded& r);

// Maps and folders, their server checklists, the notices and the panes.
Update handle(Model& m, message::PaneResized& p);
Update handle(Model& m, message::MaximizePane& p);
Update handle(Model& m, message::OpenNewArea& o);
Update handle(Model& m, message::OpenNewAreaInAtlas& o);
Update handle(Model& m, message::NewAreaNameChanged& c);
Update handle(Model& m, message::CreateArea& c);
Update handle(Model& m, message::AreaCreated& c);
Update handle(Model& m, message::StartAreaRename& s);
Update handle(Model& m, message::AreaRenameChanged& c);
Update handle(Model& m, message::CommitAreaRename& c);
Update handle(Model& m, message::OpenDeleteArea& o);
Update handle(Model& m, message::ConfirmDeleteArea& c);
Update handle(Model& m, message::OpenMoveArea& o);
Update handle(Model& m, message::MoveAreaToAtlas& mv);
Update handle(Model& m, message::OpenNewAtlas& o);
Update handle(Model& m, message::NewAtlasNameChanged& c);
Update handle(Model& m, message::NewAtlasLocalToggled& t);
Update handle(Model& m, message::CreateAtlas& c);
Update handle(Model& m, message::AtlasCreated& c);
Update handle(Model& m, message::StartAtlasRename& s);
Update handle(Model& m, message::AtlasRenameChanged& c);
Update handle(Model& m, message::CommitAtlasRename& c);
Update handle(Model& m, message::AtlasRenamed& r);
Update handle(Model& m, message::OpenDeleteAtlas& o);
Update handle(Model& m, message::ConfirmDeleteAtlas& c);
Update handle(Model& m, message::AtlasDeleted& d);
Update handle(Model& m, message::ToggleCollapsed& t);
Update handle(Model& m, message::OpenServerScopes& o);
Update handle(Model& m, message::ToggleServerScope& t);
Update handle(Model& m, message::MapScopesChanged& s);
Update handle(Model& m, message::DismissNotices& d);

// The dialogs of modals/: opened here, their messages passed on.
Update handle(Model& m, message::OpenTransferArea& o);
Update handle(Model& m, message::OpenTransferAtlas& o);
Update handle(Model& m, message::Transfer& t);
Update handle(Model& m, message::OpenShare& o);
Update handle(Model& m, message::Share& s);
Update handle(Model& m, message::OpenShareAtlas& o);
Update handle(Model& m, message::ShareAtlas& s);
Update handle(Model& m, message::OpenCopyToMyMaps& o);
Update handle(Model& m, message::OpenDuplicateArea& o);
Update handle(Model& m, message::Copy& c);
Update handle(Model& m, message::OpenSecretsReview& o);
Update handle(Model& m, message::Secrets& s);

template <class M>
struct HasHandler : std::bool_constant<requires(Model& model, M& msg) {
  { handle(model, msg) } -> std::same_as<Update>;
}> {};

}  // namespace korvel::ui::map_editor_window
