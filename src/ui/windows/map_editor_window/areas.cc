// Maps and folders as the area list and its dialogs manage them: creation
// through the storage, renames, deletes, moves, which servers show them,
// and the pane dividers. Map edits go through the mapper, which patches the
// snapshot at once and queues the storage call; folder calls await the
// storage and come back as messages.

#include "ui/window_kit/awaited.h"
#include "ui/windows/map_editor_window/model.h"

#include <algorithm>

#include <boost/functional/hash.hpp>
#include <fmt/format.h>

#include "base/log.h"
#include "base/overloaded.h"
#include "base/unicode_space.h"
#include "cloud/backends/mapper_backend.h"
#include "cloud/mapper/atlas_cache.h"
#include "ui/windows/map_editor_window/access.h"
#include "ui/windows/map_editor_window/area_list/area_list.h"
#include "ui/windows/map_editor_window/handlers.h"

namespace korvel::ui::map_editor_window {

namespace {

// The logger is created on first use and then kept for the life of the program.
const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_ui::map_editor");
  return l;
}

std::string trimmed(const std::string& text) { return std::string(trim_unicode_space(text)); }

// Gives null both when no dialog is open and when the open one is of another kind, so a late
// message for a closed dialog falls through harmlessly. The pointer leads into m.modal and dies as
// soon as that is reset or replaced.
template <class Dialog>
Dialog* open_dialog(Model& m) {
  return m.modal ? std::get_if<Dialog>(&*m.modal) : nullptr;
}

// The open dialog of this kind with the trimmed name typed into it, its
// last error cleared; none while it is closed or the name is blank.
template <class Dialog>
Dialog* named_dialog(Model& m, std::string& name) {
  auto* dialog = open_dialog<Dialog>(m);
  if (dialog == nullptr) return nullptr;
  name = trimmed(dialog->name);
  if (name.empty()) return nullptr;
  // Reached only with a usable name; submitting a blank one leaves the last error on display.
  dialog->error.reset();
  return dialog;
}

bool lies_here(const Model& m, const map::AreaId& area) {
  return m.mapper.is_ephemeral(area) || m.mapper.backend()->local_area_ids().contains(area);
}

// A map made in the window shows on the window's server, unless it lives
// only here, its folder decides, or the list shows every atlas.
std::optional<Event> associate_new_area(Model& m, const map::AreaId& id) {
  if (!m.server_name || m.show_all_atlases || lies_here(m, id)) return std::nullopt;
  const mapper::AreaPtr area = m.mapper.get_current_atlas()->get_area(id);
  if (area && area->meta().atlas_id) return std::nullopt;
  config::ScopeDelta delta{config::ScopeDelta::AreaEntry{id, *m.server_name, true}};
  // The window's own scopes change at once, and the same delta then goes out in the event. It must
  // be applied before the move empties it.
  m.scopes.apply(delta);
  return event::ScopesChanged{{std::move(delta)}};
}

// The folder counterpart of associate_new_area. It asks the backend which folders are local
// instead of relying on the model's copy of that set.
std::optional<Event> associate_new_atlas(Model& m, const map::AtlasId& id) {
  if (!m.server_name || m.show_all_atlases || m.mapper.backend()->local_atlas_ids().contains(id)) {
    return std::nullopt;
  }
  config::ScopeDelta delta{config::ScopeDelta::AtlasEntry{id, *m.server_name, true}};
  m.scopes.apply(delta);
  return event::ScopesChanged{{std::move(delta)}};
}

// The pointer leads into m.atlases and must not be kept across a change to that list.
const map::AtlasListItem* listed_atlas(const Model& m, const map::AtlasId& id) {
  const auto it = std::ranges::find_if(m.atlases, [&](const map::AtlasListItem& a) { return a.id == id; });
  return it == m.atlases.end() ? nullptr : &*it;
}

// A folder call the storage refused: the user hears of it, and the list
// goes back to what the storage holds.
Update folder_call_failed(Model& m, const char* what, const std::string& error) {
  log()->warn("map editor: atlas {} failed: {}", what, error);
  // Any `what` other than "rename" is worded as a deletion, so a further kind of folder call needs
  // its own wording here.
  m.notices.push_back(fmt::format("The folder could not be {}: {}", std::string_view(what) == "rename" ? "renamed" : "deleted", error));
  // Renames and deletes change m.atlases before the storage answers; the fresh listing is what
  // undoes them after a failure.
  return fetch_atlases(m);
}

// Gives an empty name when the map is not in the snapshot or the folder is not in the listing.
std::string scope_target_name(const Model& m, const ScopeTarget& target) {
  if (const auto* area = std::get_if<map::AreaId>(&target.id)) {
    const mapper::AreaPtr cached = m.mapper.get_current_atlas()->get_area(*area);
    return cached ? cached->name() : std::string();
  }
  const map::AtlasListItem* atlas = listed_atlas(m, std::get<map::AtlasId>(target.id));
  return atlas != nullptr ? atlas->name : std::string();
}

std::set<std::string> scope_entries(const config::MapScopes& scopes, const ScopeTarget& target) {
  const config::HostKeySet keys = std::visit(
      Overloaded{[&](const map::AreaId& a) { return scopes.area_entries(a); },
                 [&](const map::AtlasId& a) { return scopes.atlas_entries(a); }},
      target.id);
  return {keys.begin(), keys.end()};
}

}  // namespace

// The call holds its own copy of the backend handle and nothing of the model, since it can outlast
// this function. The listing, or its error, comes back as AtlasesLoaded.
Update fetch_atlases(const Model& m) {
  return Update::with_task(window_kit::awaited<Message>(
      m.window_id, [backend = m.mapper.backend()] { return backend->list_atlases(); },
      [](cloud::api::CloudResult<std::vector<map::AtlasListItem>> r) {
        return Message{message::AtlasesLoaded{std::move(r)}};
      }));
}

// Refreshes both halves of the list: the sync brings the maps, and the separate listing brings the
// folders.
Update reload_area_list(Model& m) {
  m.mapper.wake_sync();
  return fetch_atlases(m);
}

std::size_t GroupKeyHash::operator()(const GroupKey& k) const {
  std::size_t h = static_cast<std::size_t>(k.kind);
  // Only folder keys carry an id worth mixing in; the other kinds hash by their kind alone.
  if (k.kind == GroupKey::Kind::Atlas) boost::hash_combine(h, boost::hash_value(k.atlas.value));
  return h;
}

std::string window_title(const Model& m) {
  if (m.editor.area) {
    if (const mapper::AreaPtr area = m.mapper.get_current_atlas()->get_area(*m.editor.area)) {
      return fmt::format("korvel map editor - {}", area->name());
    }
  }
  return "korvel map editor";
}

bool signed_in(const Model& m) {
  // Both the shared holder and the snapshot inside it may be absent, and either one missing counts
  // as signed out.
  if (!m.cloud.snapshot) return false;
  const auto snapshot = m.cloud.snapshot->load();
  return snapshot && snapshot->signed_in;
}

// Weaker than area_owned, since admin rights are enough. An area without a record may be managed,
// while one the snapshot lacks may not.
bool may_manage_area(const Model& m, const map::AreaId& id) {
  const mapper::AreaPtr area = m.mapper.get_current_atlas()->get_area(id);
  if (!area) return false;
  const auto& access = area->meta().access;
  return !access || access->is_owner || access->can_admin;
}

bool may_manage_atlas(const map::AtlasListItem& atlas) { return atlas.is_owner || atlas.can_admin; }

// The panes.

Update handle(Model& m, message::PaneResized& p) {
  // Divider drags are ignored while one pane fills the window, and so is a divider index out of
  // range. The ratio is held between 0 and 1, so a drag to 1.3 stores 1.0.
  if (!m.maximized_pane && p.divider < m.pane_ratios.size()) m.pane_ratios[p.divider] = std::clamp(p.ratio, 0.0F, 1.0F);
  return Update::none();
}

// With two dividers there are three panes, so 0, 1 and 2 are accepted and 3 is ignored. An empty
// pane ends the maximized state and brings the stored ratios back into use.
Update handle(Model& m, message::MaximizePane& p) {
  // One pane more than dividers.
  if (!p.pane || *p.pane <= m.pane_ratios.size()) m.maximized_pane = p.pane;
  return Update::none();
}

// Maps.

Update handle(Model& m, message::OpenNewArea&) {
  m.modal = modal::NewArea{};
  return Update::none();
}

Update handle(Model& m, message::OpenNewAreaInAtlas& o) {
  m.modal = modal::NewArea{{}, std::nullopt, o.atlas};
  return Update::none();
}

Update handle(Model& m, message::NewAreaNameChanged& c) {
  // Text that arrives after the dialog was closed or replaced is dropped.
  if (auto* dialog = open_dialog<modal::NewArea>(m)) dialog->name = std::move(c.text);
  return Update::none();
}

Update handle(Model& m, message::CreateArea&) {
  std::string name;
  const auto* dialog = named_dialog<modal::NewArea>(m, name);
  if (dialog == nullptr) return Update::none();
  // The dialog stays open while the storage works: AreaCreated closes it on success or writes the
  // error into it. The task takes copies of the mapper, the name and the folder, so closing the
  // dialog meanwhile does not disturb it.
  return Update::with_task(window_kit::awaited<Message>(
      m.window_id,
      [map = m.mapper, name = std::move(name), atlas = dialog->atlas] { return map.create_area_in(name, atlas); },
      [](cloud::api::CloudResult<map::AreaId> r) {
        // Besides the text, the message carries whether the answer was lost, because the map may
        // then exist despite the error.
        if (!r) return Message{message::AreaCreated{r.error().display(), cloud::api::answer_lost(r.error())}};
        return Message{message::AreaCreated{*r}};
      }));
}

Update handle(Model& m, message::AreaCreated& created) {
  if (const auto* error = std::get_if<std::string>(&created.result)) {
    if (auto* dialog = open_dialog<modal::NewArea>(m)) dialog->error = *error;
    // After a lost answer only the storage knows whether the map was made, so the list is loaded
    // again; a plain refusal changed nothing.
    return created.answer_lost ? reload_area_list(m) : Update::none();
  }
  const map::AreaId id = std::get<map::AreaId>(created.result);
  // Only the dialog that asked for the map is closed; another one opened in the meantime stays.
  if (open_dialog<modal::NewArea>(m) != nullptr) m.modal.reset();
  std::optional<Event> bound = associate_new_area(m, id);
  Update out = update(m, message::SelectArea{id});
  // Selecting the new map builds its own Update, so the scope event is put in afterwards. It
  // replaces that Update's event only when the map was really bound to a server.
  if (bound) out.event = std::move(bound);
  return out;
}

Update handle(Model& m, message::StartAreaRename& s) {
  if (!may_manage_area(m, s.area)) return Update::none();
  const mapper::AreaPtr area = m.mapper.get_current_atlas()->get_area(s.area);
  m.renaming_area.emplace(s.area, area ? area->name() : std::string());
  return Update::none();
}

Update handle(Model& m, message::AreaRenameChanged& c) {
  if (m.renaming_area) m.renaming_area->second = std::move(c.text);
  return Update::none();
}

Update handle(Model& m, message::CommitAreaRename&) {
  if (!m.renaming_area) return Update::none();
  auto [area, text] = std::move(*m.renaming_area);
  // The field closes before the name is judged, so a blank name or lost rights end the rename as a
  // cancel. Rights are asked again because they can change while the user types.
  m.renaming_area.reset();
  const std::string name = trimmed(text);
  if (name.empty() || !may_manage_area(m, area)) return Update::none();
  m.mapper.rename_area(area, name);
  refresh_seen_rev(m);
  return Update::none();
}

Update handle(Model& m, message::OpenDeleteArea& o) {
  const mapper::AreaPtr area = m.mapper.get_current_atlas()->get_area(o.area);
  if (!area || !may_manage_area(m, o.area)) return Update::none();
  m.modal = modal::DeleteArea{area->name(), o.area, area->rooms().size()};
  return Update::none();
}

Update handle(Model& m, message::ConfirmDeleteArea&) {
  auto* dialog = open_dialog<modal::DeleteArea>(m);
  if (dialog == nullptr) {
    m.modal.reset();
    return Update::none();
  }
  // Copied out first, because resetting the modal destroys the dialog that holds the id.
  const map::AreaId area = dialog->area;
  m.modal.reset();
  if (!may_manage_area(m, area)) return Update::none();
  m.mapper.delete_area(area);
  m.commands.clear();
  // The canvas moves to the first map whichever one went; a map deleted
  // from the list leaves it no stale selection either.
  m.editor.set_area(area_list::first_area_id(*m.mapper.get_current_atlas(), m.mapper.backend()->ephemeral_area_ids()));
  m.hovered_room.reset();
  // The map now shown may be read-only, or there may be none left at all; active_access then
  // yields no edit right, and an editing tool must not stay chosen.
  if (!can_edit(active_access(*m.mapper.get_current_atlas(), m.editor.area))) m.editor.tool = map_widget::EditorTool::Select;
  refresh_seen_rev(m);
  resync_inspector(m);
  return Update::none();
}

Update handle(Model& m, message::OpenMoveArea& o) {
  const map::AreaId& id = o.area;
  // Moving takes ownership, where renaming and deleting also accept admin rights.
  if (!area_owned(*m.mapper.get_current_atlas(), id)) return Update::none();
  const mapper::AreaPtr area = m.mapper.get_current_atlas()->get_area(id);
  const bool local = m.mapper.backend()->local_area_ids().contains(id);
  modal::MoveArea dialog{area ? area->name() : std::string(), {}, id, area ? area->meta().atlas_id : std::nullopt};
  for (const map::AtlasListItem& a : m.atlases) {
    // A map on this device is offered only folders on this device, and any other map only the
    // remaining folders. For a local map the test reads true == true for a local folder, which is
    // kept, and false == true for one in the cloud, which is skipped.
    if (m.local_atlas_ids.contains(a.id) == local) dialog.folders.emplace_back(a.id, a.name);
  }
  std::ranges::stable_sort(dialog.folders, {}, [](const auto& f) { return area_list::name_key(f.second); });
  m.modal = std::move(dialog);
  return Update::none();
}

Update handle(Model& m, message::MoveAreaToAtlas& mv) {
  m.modal.reset();
  // Ownership is asked again, since it may have changed while the dialog was open. The dialog
  // closes in either case.
  if (area_owned(*m.mapper.get_current_atlas(), mv.area)) {
    m.mapper.move_area_to_atlas(mv.area, mv.atlas);
    refresh_seen_rev(m);
  }
  return Update::none();
}

// Folders.

Update handle(Model& m, message::OpenNewAtlas&) {
  const bool cloud = signed_in(m);
  // The last two values are the chosen place and whether the cloud can be chosen: signed in gives
  // a cloud folder with the choice open, signed out gives a local one.
  m.modal = modal::NewAtlas{{}, std::nullopt, !cloud, cloud};
  return Update::none();
}

Update handle(Model& m, message::NewAtlasNameChanged& c) {
  if (auto* dialog = open_dialog<modal::NewAtlas>(m)) dialog->name = std::move(c.text);
  return Update::none();
}

Update handle(Model& m, message::NewAtlasLocalToggled& t) {
  // While signed out the choice is forced to local, whatever the toggle sent.
  if (auto* dialog = open_dialog<modal::NewAtlas>(m)) dialog->local = t.local || !signed_in(m);
  return Update::none();
}

Update handle(Model& m, message::CreateAtlas&) {
  std::string name;
  const auto* dialog = named_dialog<modal::NewAtlas>(m, name);
  if (dialog == nullptr) return Update::none();
  // As with a new map, the dialog waits for the answer, and the task owns copies of all it needs.
  return Update::with_task(window_kit::awaited<Message>(
      m.window_id,
      [map = m.mapper, name = std::move(name), local = dialog->local] { return map.create_atlas_in(name, local); },
      [](cloud::api::CloudResult<map::Atlas> r) {
        if (!r) return Message{message::AtlasCreated{r.error().display()}};
        return Message{message::AtlasCreated{r->id}};
      }));
}

Update handle(Model& m, message::AtlasCreated& created) {
  if (const auto* error = std::get_if<std::string>(&created.result)) {
    if (auto* dialog = open_dialog<modal::NewAtlas>(m)) dialog->error = *error;
    return Update::none();
  }
  const map::AtlasId id = std::get<map::AtlasId>(created.result);
  if (open_dialog<modal::NewAtlas>(m) != nullptr) m.modal.reset();
  // The new folder starts out expanded.
  m.collapsed.erase(GroupKey::of_atlas(id));
  // The storage's set decides whether the new folder is local.
  m.local_atlas_ids = m.mapper.backend()->local_atlas_ids();
  Update out = fetch_atlases(m);
  // The listing task and the scope event leave in the same Update, so the event is set on the one
  // that already carries the task.
  out.event = associate_new_atlas(m, id);
  return out;
}

Update handle(Model& m, message::StartAtlasRename& s) {
  const map::AtlasListItem* atlas = listed_atlas(m, s.atlas);
  if (atlas != nullptr && !may_manage_atlas(*atlas)) return Update::none();
  // A folder missing from the listing still gets a field, with an empty text; the commit looks the
  // folder up again and does nothing if it is still missing.
  m.renaming_atlas.emplace(s.atlas, atlas != nullptr ? atlas->name : std::string());
  return Update::none();
}

Update handle(Model& m, message::AtlasRenameChanged& c) {
  if (m.renaming_atlas) m.renaming_atlas->second = std::move(c.text);
  return Update::none();
}

Update handle(Model& m, message::CommitAtlasRename&) {
  if (!m.renaming_atlas) return Update::none();
  auto [atlas, text] = std::move(*m.renaming_atlas);
  m.renaming_atlas.reset();
  std::string name = trimmed(text);
  const auto it = std::ranges::find_if(m.atlases, [&](const map::AtlasListItem& a) { return a.id == atlas; });
  if (name.empty() || it == m.atlases.end() || !may_manage_atlas(*it)) return Update::none();
  // The list shows the new name before the storage has agreed. The assignment copies, because the
  // task below still needs `name`.
  it->name = name;
  return Update::with_task(window_kit::awaited<Message>(
      m.window_id, [map = m.mapper, atlas, name = std::move(name)] { return map.rename_atlas(atlas, name); },
      [](cloud::api::CloudStatus r) {
        return Message{message::AtlasRenamed{r ? std::nullopt : std::optional(r.error().display())}};
      }));
}

Update handle(Model& m, message::AtlasRenamed& r) {
  // Success needs no further step, as the new name is already in the list.
  if (!r.error) return Update::none();
  return folder_call_failed(m, "rename", *r.error);
}

Update handle(Model& m, message::OpenDeleteAtlas& o) {
  const map::AtlasListItem* atlas = listed_atlas(m, o.atlas);
  if (atlas == nullptr || !may_manage_atlas(*atlas)) return Update::none();
  // What the folder holds now, not the count of the last listing.
  std::int64_t held = 0;
  // Counts loaded maps only. With three of five loaded the dialog says three; with none loaded it
  // falls back to the five of the listing.
  for (const auto& [id, slot] : m.mapper.get_current_atlas()->areas()) {
    if (slot.cache && slot.cache->meta().atlas_id == o.atlas) ++held;
  }
  // A folder whose maps have not loaded yet is not called empty.
  m.modal = modal::DeleteAtlas{atlas->name, atlas->id, held > 0 ? held : atlas->area_count};
  return Update::none();
}

Update handle(Model& m, message::ConfirmDeleteAtlas&) {
  auto* dialog = open_dialog<modal::DeleteAtlas>(m);
  if (dialog == nullptr) {
    m.modal.reset();
    return Update::none();
  }
  const map::AtlasId atlas = dialog->atlas;
  m.modal.reset();
  // The folder leaves the list before the storage answers, and a refusal brings it back through
  // the new listing. Its collapsed mark goes too, so no key of a deleted folder stays behind.
  std::erase_if(m.atlases, [&](const map::AtlasListItem& a) { return a.id == atlas; });
  m.collapsed.erase(GroupKey::of_atlas(atlas));
  return Update::with_task(window_kit::awaited<Message>(
      m.window_id, [map = m.mapper, atlas] { return map.delete_atlas(atlas); }, [](cloud::api::CloudStatus r) {
        return Message{message::AtlasDeleted{r ? std::nullopt : std::optional(r.error().display())}};
      }));
}

Update handle(Model& m, message::AtlasDeleted& d) {
  if (!d.error) return Update::none();
  return folder_call_failed(m, "delete", *d.error);
}

Update handle(Model& m, message::ToggleCollapsed& t) {
  // erase returns how many keys it removed; zero means the group was expanded, so it is collapsed
  // now.
  if (!m.collapsed.erase(t.key)) m.collapsed.insert(t.key);
  return Update::none();
}

// Which servers show a map or a folder, and the notices.

Update handle(Model& m, message::OpenServerScopes& o) {
  const ScopeTarget& target = o.target;
  // The callback that names the servers is optional, and calling an empty std::function would
  // throw; without it the checklist has no servers to offer.
  std::vector<std::string> servers = m.server_names ? m.server_names() : std::vector<std::string>();
  m.modal = modal::Scope{scope_target_name(m, target), std::move(servers), scope_entries(m.scopes, target), target};
  return Update::none();
}

// Each tick is saved at once: the checklist has no save step.
Update handle(Model& m, message::ToggleServerScope& t) {
  auto* dialog = open_dialog<modal::Scope>(m);
  if (dialog == nullptr) return Update::none();
  if (t.checked) {
    dialog->entries.insert(t.server);
  } else {
    dialog->entries.erase(t.server);
  }
  // The target decides between a map entry and a folder entry. An unticked server is sent as an
  // entry with false, so that listeners learn of the removal as well.
  config::ScopeDelta delta = std::visit(
      Overloaded{[&](const map::AreaId& a) { return config::ScopeDelta{config::ScopeDelta::AreaEntry{a, t.server, t.checked}}; },
                 [&](const map::AtlasId& a) {
                   return config::ScopeDelta{config::ScopeDelta::AtlasEntry{a, t.server, t.checked}};
                 }},
      dialog->target.id);
  m.scopes.apply(delta);
  return Update::with_event(event::ScopesChanged{{std::move(delta)}});
}

Update handle(Model& m, message::MapScopesChanged& s) {
  // The scopes are replaced as a whole, not merged, so the message has to carry the full set.
  m.scopes = std::move(s.scopes);
  // An open checklist follows changes made elsewhere.
  if (auto* scope = open_dialog<modal::Scope>(m)) scope->entries = scope_entries(m.scopes, scope->target);
  return Update::none();
}

Update handle(Model& m, message::DismissNotices&) {
  m.notices.clear();
  return Update::none();
}

}  // namespace korvel::ui::map_editor_window
