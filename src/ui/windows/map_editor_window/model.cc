// The map editor window's update: the canvas, tools, levels, history, keys,
// the half-second tick and the few window-wide messages. Tasks hold their
// own handle of the mapper and answer with messages of this window.

#include "ui/window_kit/awaited.h"
#include "ui/windows/map_editor_window/model.h"

#include <fmt/format.h>

#include "base/every_alternative.h"
#include "base/log.h"
#include "base/overloaded.h"
#include "cloud/backends/mapper_backend.h"
#include "cloud/map/uuid_text.h"
#include "cloud/mapper/atlas_cache.h"
#include "core/config/settings.h"
#include "ui/windows/map_editor_window/access.h"
#include "ui/windows/map_editor_window/handlers.h"
#include "ui/windows/map_editor_window/map_editor_window.h"
#include "ui/windows/map_editor_window/commands/canvas_requests.h"
#include "ui/windows/map_editor_window/commands/edit_commands.h"
#include "ui/windows/map_editor_window/commands/run_step.h"
#include "ui/windows/map_editor_window/sharers.h"

namespace korvel::ui::map_editor_window {

namespace {

using map_widget::EditorTool;
using map_widget::MapEntity;

// The logger is looked up on first use and kept for the life of the program.
const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_ui::map_editor");
  return l;
}

// Asks the mapper anew on each call, so code that has just pushed a command should call it again
// rather than read from an atlas it fetched before.
mapper::AtlasPtr atlas_of(const Model& m) { return m.mapper.get_current_atlas(); }

// Editing rights follow the area now in m.editor.area, so after a switch this must be asked once
// the new area is set.
bool editable(const Model& m) { return can_edit(active_access(*atlas_of(m), m.editor.area)); }

// Each creation step as a task on the I/O thread, its outcome a message.
Update steps_task(const Model& m, std::vector<commands::CreationStep> steps) {
  if (steps.empty()) return Update::none();
  std::vector<window_kit::Task<Message>> tasks;
  for (commands::CreationStep& step : steps) {
    // The mapper handle and the step are captured by value, so the task does not depend on the
    // model. Outcomes are told apart by the seq they carry.
    tasks.push_back(window_kit::awaited<Message>(
        m.window_id, [map = m.mapper, step = std::move(step)] { return commands::run_creation_step(map, step); },
        [](commands::Outcome outcome) { return Message{message::CommandOutcome{std::move(outcome)}}; }));
  }
  return Update::with_task(window_kit::Task<Message>::batch(std::move(tasks)));
}

// Without a credential only the local folders are listed.
std::vector<map::AtlasListItem> local_only(const Model& m, std::vector<map::AtlasListItem> atlases) {
  std::erase_if(atlases, [&](const map::AtlasListItem& a) { return !m.local_atlas_ids.contains(a.id); });
  return atlases;
}

// Tasks add up, but an Update holds one event: when both have one, the later replaces the earlier.
void merge(Update& into, Update more) {
  into.task.append(std::move(more.task));
  if (more.event) into.event = std::move(more.event);
}

Update select_area(Model& m, const map::AreaId& area) {
  // Selecting the shown area again must not go on, or it would throw away its undo history.
  if (m.editor.area == area) return Update::none();
  // Set first, because editable(), refresh_seen_rev() and resync_inspector() below all read the
  // active area from the editor.
  m.editor.set_area(area);
  m.hovered_room.reset();
  // The recorded commands belong to the area being left; undoing them here would change a map that
  // is not shown.
  m.commands.clear();
  // A view-only area cannot keep a drawing tool from the previous one.
  if (!editable(m) && m.editor.tool != EditorTool::Select) m.editor.tool = EditorTool::Select;
  refresh_seen_rev(m);
  resync_inspector(m);
  Update out;
  // Opening an area may tie it to this window's server, which the application learns through the
  // event.
  out.event = associate_opened_area(m, area);
  return out;
}

// A creation that failed is the user's to know, not only the log's.
void note_failed_creation(Model& m, const commands::Outcome& outcome) {
  std::visit(
      [&](const auto& o) {
        // Every outcome type has a `result` that holds error text on failure; the other
        // alternative means success and is passed over.
        if (const auto* error = std::get_if<std::string>(&o.result)) {
          using T = std::decay_t<decltype(o)>;
          const char* what = std::is_same_v<T, commands::outcome::ExitCreated>    ? "exit"
                             : std::is_same_v<T, commands::outcome::LabelCreated> ? "label"
                                                                                  : "shape";
          m.notices.push_back(fmt::format("Could not create the {}: {}", what, *error));
        }
      },
      outcome);
}

Update reload_area(const Model& m, const map::AreaId& area) {
  return Update::with_task(window_kit::awaited<Message>(
      m.window_id, [map = m.mapper, area] { return map.reload_area(area); },
      [area](cloud::api::CloudStatus r) {
        // An empty error stands for success in the AreaReloaded message.
        return Message{message::AreaReloaded{area, r ? std::nullopt : std::optional(r.error().display())}};
      }));
}

// Failures while the storage could not write (local files on a full disk)
// are edits it holds and writes again: once it writes again and nothing is
// on its way, they are saved, and neither the notice nor the toolbar
// counts them any longer. A refusal with no write problem (the service said
// no) stays told.
void written_after_all(Model& m, bool write_problem) {
  // Goes on only if a write problem was seen, is now over, and some failures are still counted as
  // unsaved.
  if (!m.write_problem_seen || write_problem || m.failed_writes_seen == m.failed_writes_written) return;
  const auto& stats = m.mapper.stats();
  // The finished counts are read before the queued one. Anything queued or finished in between
  // makes `queued` look larger than `done`, so a race delays the all-clear to a later tick instead
  // of giving it early.
  const std::uint64_t done = stats.succeeded.load() + stats.failed.load();
  if (stats.queued.load() > done) return;
  // From here the earlier failures no longer count: with 3 seen, written becomes 3, and a fourth
  // failure gives 4 - 3 = 1, told as a single edit.
  m.failed_writes_written = m.failed_writes_seen;
  m.write_problem_seen = false;
  if (m.failure_notice) std::erase(m.notices, *m.failure_notice);
  m.failure_notice.reset();
}

// Undo and redo change the map through the mapper and may return creation steps, which must be run
// like those of a fresh command. The revision is noted right away so that the tick does not take
// this change for one from elsewhere.
Update undo_or_redo(Model& m, bool undo) {
  if (!editable(m)) return Update::none();
  auto steps = undo ? m.commands.undo(m.mapper) : m.commands.redo(m.mapper);
  refresh_seen_rev(m);
  resync_inspector(m);
  return steps_task(m, std::move(steps));
}

// The first diagonal step from `from` at which no copied room falls on a
// room of `area` (within half a grid cell); `from` when none is free soon.
std::uint32_t first_free_step(const mapper::AreaCache& area, const commands::EntityClipboard& clip,
                              std::uint32_t from) {
  constexpr std::uint32_t kMostSteps = 256;
  // Just under half a cell, so a neighbour exactly one cell away is not hit: a room at x = 3 with
  // step 1 looks from 3.55 to 4.45, clear of rooms at 3 and 5.
  constexpr float kHalf = 0.45F;
  // The search is bounded so that a crowded map cannot hold up the window: from 3 it tries steps 3
  // to 258.
  for (std::uint32_t step = from; step < from + kMostSteps; ++step) {
    const auto d = static_cast<float>(step);
    bool taken = false;
    for (const commands::RoomClip& r : clip.rooms) {
      area.with_rooms_in(r.level, r.x + d - kHalf, r.y + d - kHalf, r.x + d + kHalf, r.y + d + kHalf,
                         [&](const auto&) { taken = true; });
      if (taken) break;
    }
    if (!taken) return step;
  }
  return from;
}

Update paste(Model& m) {
  if (!m.editor.area || !editable(m)) return Update::none();
  const commands::ClipboardSnapshot clip = m.clipboard->load();
  if (clip->empty()) return Update::none();
  // Each paste into the copied map steps one further; wherever it goes, it
  // steps on until no pasted room lies on a room already there, where it
  // could not be seen.
  const bool same_area = clip->source_area == m.editor.area;
  const mapper::AreaPtr target = atlas_of(m)->get_area(*m.editor.area);
  // After a copy paste_count is 0, so the first paste into the same map tries step 1. If that is
  // taken and 2 is free, 2 is stored and the next paste starts at 3. A paste into another map
  // starts at 0, the original coordinates.
  std::uint32_t step = same_area ? m.paste_count + 1 : 0;
  if (target) step = first_free_step(*target, *clip, step);
  if (same_area) m.paste_count = step;
  const auto offset = static_cast<float>(step);
  auto plan = commands::paste_clipboard(*atlas_of(m), *m.editor.area, *clip, m.editor.level, offset, offset);
  if (!plan.command) return Update::none();
  Update out = push_command(m, std::move(plan.command));
  // next_seq() - 1 is the number of the command just pushed. Labels and shapes get their ids when
  // their outcomes arrive, and CommandOutcome matches them by this number; rooms have numbers
  // already and are selected below.
  m.pending_select = m.commands.next_seq() - 1;
  m.editor.clear_selection();
  for (const map::RoomNumber n : plan.rooms) m.editor.add_to_selection(MapEntity::of_room(n));
  resync_inspector(m);
  return out;
}

// Returns whether the clipboard now holds the selection; cut relies on this before it deletes. The
// clipboard is left alone when nothing could be copied.
bool copy(Model& m) {
  auto copied = copy_selection(*atlas_of(m), m.editor.area, m.editor.selection);
  // The time is kept rather than a flag, because the tick withdraws the refusal after
  // kCopyRefusedNotice.
  if (copied.refused) m.copy_blocked_at = m.now();
  if (!copied.clipboard) return false;
  m.clipboard->store(std::move(*copied.clipboard));
  // A new copy starts the diagonal again beside its original.
  m.paste_count = 0;
  return true;
}

Update delete_selected(Model& m) {
  if (!m.editor.area || !editable(m)) return Update::none();
  // The plan must be made before the selection is cleared, as it is built from it.
  auto plan = commands::delete_selection(*atlas_of(m), *m.editor.area, m.editor.selection);
  m.editor.clear_selection();
  for (std::string& notice : plan.notices) m.notices.push_back(std::move(notice));
  Update out = push_command(m, std::move(plan.command));
  resync_inspector(m);
  return out;
}

// Each press undoes one thing, the topmost first: an open dialog, then a rename, then the active
// tool, and last the selection. With a dialog open over a selection, the first press leaves the
// selection alone.
Update escape(Model& m) {
  if (m.modal) {
    m.modal.reset();
  } else if (m.renaming_area) {
    m.renaming_area.reset();
  } else if (m.renaming_atlas) {
    m.renaming_atlas.reset();
  } else if (m.editor.tool != EditorTool::Select) {
    m.editor.tool = EditorTool::Select;
  } else {
    m.editor.clear_selection();
  }
  return Update::none();
}

// The disabled list is the application's to store.
Update area_prefs_changed(const Model& m) {
  // The event carries the complete set of disabled areas, not the change, so the receiver can
  // replace what it has stored.
  const mapper::AreaIdSet disabled = m.mapper.disabled_areas();
  return Update::with_event(event::AreaPrefsChanged{config::AreaIdSet(disabled.begin(), disabled.end())});
}

Update shift_level(Model& m, std::int32_t delta) {
  if (!m.editor.area) return Update::none();
  Update out = push_command(m, commands::shift_selection_level(*atlas_of(m), *m.editor.area, m.editor.selection, delta));
  if (!m.editor.selection.empty()) {
    // The canvas follows by the same delta to keep the moved selection in view: from level 2, a
    // delta of -1 shows level 1. The hovered item is forgotten because it was found on the former
    // level.
    m.editor.level += delta;
    m.editor.hovered.reset();
  }
  resync_inspector(m);
  return out;
}

}  // namespace

// The editor and the window each hold a handle made from the same mapper.
Model::Model(mapper::Mapper map, WindowId id, std::optional<std::string> server, config::MapScopes map_scopes,
             std::shared_ptr<commands::SharedClipboard> shared_clipboard, std::shared_ptr<const config::Home> home_dir)
    : mapper(map),
      editor(std::move(map)),
      clipboard(std::move(shared_clipboard)),
      scopes(std::move(map_scopes)),
      home(std::move(home_dir)),
      window_id(id) {
  // An empty server name counts as none, so later code needs to test only whether server_name is
  // set.
  if (server && !server->empty()) server_name = std::move(server);
  // With no clipboard passed in, the window gets its own, so copy and paste can use the pointer
  // without a test. Models given the same pointer paste each other's copies.
  if (!clipboard) clipboard = std::make_shared<commands::SharedClipboard>();
}

std::shared_ptr<const MessageBox> scopes_replaced(config::MapScopes scopes) {
  return std::make_shared<const MessageBox>(MessageBox{ScopesReplaced{std::move(scopes)}});
}

// Recording the selection's generation tells update() that the inspector is up to date; without it
// update() would resync after every later message.
void resync_inspector(Model& m) {
  m.inspector.resync(m.mapper, m.editor);
  m.inspected_selection = m.editor.selection.generation();
}

// Call after the window's own changes: it takes the new revision as seen, so that the tick does
// not treat them as changes from outside. With no area, or one not in the atlas, seen_rev stays
// empty.
void refresh_seen_rev(Model& m) {
  m.seen_rev.reset();
  if (!m.editor.area) return;
  if (const mapper::AreaPtr area = atlas_of(m)->get_area(*m.editor.area)) m.seen_rev = area->rev();
  m.inspector.rebase(m.mapper, m.editor);
}

// Ties an opened area to the window's server if it has no scope entry yet, and returns the event
// to report it. Nothing happens without a server name or while all atlases are shown.
std::optional<Event> associate_opened_area(Model& m, const map::AreaId& id) {
  if (!m.server_name || m.show_all_atlases) return std::nullopt;
  const auto& backend = m.mapper.backend();
  // Areas of this session or this device get no scope entry; the same is tested for a local folder
  // below.
  if (m.mapper.is_ephemeral(id) || backend->local_area_ids().contains(id)) return std::nullopt;
  const mapper::AreaPtr area = atlas_of(m)->get_area(id);
  std::optional<config::ScopeDelta> delta;
  if (area && area->meta().atlas_id) {
    const map::AtlasId atlas = *area->meta().atlas_id;
    if (backend->local_atlas_ids().contains(atlas)) return std::nullopt;
    // The folder's entry covers an area inside it, so the area gets none of its own. An entry for
    // any server is enough to leave the folder as it is.
    if (m.scopes.atlas_entries(atlas).empty()) {
      delta = config::ScopeDelta{config::ScopeDelta::AtlasEntry{atlas, *m.server_name, true}};
    }
  } else if (m.scopes.area_entries(id).empty()) {
    delta = config::ScopeDelta{config::ScopeDelta::AreaEntry{id, *m.server_name, true}};
  }
  if (!delta) return std::nullopt;
  // Applied to the window's own scopes before the event goes out, so opening the area again finds
  // the entry and does not report it twice.
  m.scopes.apply(*delta);
  return event::ScopesChanged{{std::move(*delta)}};
}

// Edits from the canvas, the keys and paste come through here, so the view-only test holds even if
// a caller left it out. An empty command is accepted and does nothing, which lets planners return
// none. Undo and redo take another path and make their own test.
Update push_command(Model& m, std::optional<commands::Command> command) {
  if (!command) return Update::none();
  if (!editable(m)) {
    log()->info("map editor: ignoring mutation — the active area is view-only");
    return Update::none();
  }
  auto steps = m.commands.push(m.mapper, std::move(*command));
  refresh_seen_rev(m);
  return steps_task(m, std::move(steps));
}

// Turns what the canvas or a key asks for into a command, then settles the selection according to
// the plan.
Update handle_mutation_request(Model& m, const map_widget::map_editor::MutationRequest& request) {
  if (!m.editor.area) return Update::none();
  if (!editable(m)) {
    log()->info("map editor: ignoring mutation request — the active area is view-only");
    return Update::none();
  }
  auto plan = commands::plan_request(*atlas_of(m), *m.editor.area, m.editor.level, m.editor.selection, request);
  // Whether there is a command is noted before it is moved into push_command. As editable() was
  // tested above, having one also means that it is pushed.
  const bool pushed = plan.command.has_value();
  Update out = push_command(m, std::move(plan.command));
  // An existing number can be selected at once, whereas something still being created has no id
  // yet.
  if (pushed && plan.select_room) {
    m.editor.clear_selection();
    m.editor.select(MapEntity::of_room(*plan.select_room));
  }
  if (pushed && plan.select_created) {
    // The selection stays empty until CommandOutcome brings the id under this seq.
    m.pending_select = m.commands.next_seq() - 1;
    m.editor.clear_selection();
  }
  if (plan.resync) resync_inspector(m);
  return out;
}

Update handle_hotkey(Model& m, const EditorHotkey& hotkey) {
  return std::visit(
      Overloaded{
          [&](const hotkey::Delete&) { return delete_selected(m); },
          [&](const hotkey::Move& move) {
            // Arrow moves without a selection must not become a request, which would put an empty
            // step into planning.
            if (m.editor.selection.empty()) return Update::none();
            return handle_mutation_request(
                m, map_widget::map_editor::mutation::MoveSelection{
                       {static_cast<float>(move.dx), static_cast<float>(move.dy)}});
          },
          [&](const hotkey::Undo&) { return undo_or_redo(m, true); },
          [&](const hotkey::Redo&) { return undo_or_redo(m, false); },
          [&](const hotkey::Copy&) {
            (void)copy(m);
            return Update::none();
          },
          [&](const hotkey::Cut&) {
            // Cutting deletes only what was really copied; after a refused copy the selection
            // stays on the map. On a view-only map delete_selected stops by itself, so cut then
            // acts as copy.
            if (!copy(m)) return Update::none();
            return delete_selected(m);
          },
          [&](const hotkey::Paste&) { return paste(m); },
          [&](const hotkey::Escape&) { return escape(m); },
          [&](const hotkey::LevelUp&) {
            m.editor.set_level(m.editor.level + 1);
            // Selection and hover refer to things on the level being left, and a later key must
            // not act on what is no longer visible.
            m.editor.clear_selection();
            m.editor.hovered.reset();
            // The room under the cursor was on the level left behind.
            m.hovered_room.reset();
            return Update::none();
          },
          [&](const hotkey::LevelDown&) {
            m.editor.set_level(m.editor.level - 1);
            m.editor.clear_selection();
            m.editor.hovered.reset();
            m.hovered_room.reset();
            return Update::none();
          },
          [&](const hotkey::Tool& t) {
            using K = hotkey::Tool::Kind;
            const EditorTool tool = t.kind == K::AddRoom    ? EditorTool::AddRoom
                                    : t.kind == K::AddLabel ? EditorTool::AddLabel
                                    : t.kind == K::AddShape ? EditorTool::AddShape
                                                            : EditorTool::Select;
            // Select is allowed on any map; the drawing tools need editing rights.
            if (tool == EditorTool::Select || editable(m)) m.editor.tool = tool;
            return Update::none();
          },
          [&](const hotkey::RaiseSelection&) { return shift_level(m, 1); },
          [&](const hotkey::LowerSelection&) { return shift_level(m, -1); },
      },
      hotkey);
}

// A new message without its handler fails here, not at run time.
static_assert(kEveryAlternative<HasHandler, Message>, "every map editor window message needs a handle()");

// Every message enters here. Handlers receive it as a mutable reference and may move its contents
// out, so `msg` must not be read after the visit.
Update update(Model& m, Message msg) {
  Update out = std::visit([&](auto& alt) { return handle(m, alt); }, msg);
  // Whatever changed the selection (a key, a level change, a click), the
  // inspector shows what is selected now.
  if (m.editor.selection.generation() != m.inspected_selection) resync_inspector(m);
  return out;
}

// The canvas, its tools, levels and history, and the keys.

Update handle(Model& m, message::Editor& e) {
  // The canvas applies its own message first and answers with a task and perhaps an event. Events
  // such as a new selection or a requested edit are the window's to handle.
  auto canvas = m.editor.update(std::move(e.message));
  // The canvas task yields canvas messages; they are wrapped again so that their answers come back
  // to this handler.
  Update out = Update::with_task(std::move(canvas.task).map([](map_widget::map_editor::Message inner) {
    return Message{message::Editor{std::move(inner)}};
  }));
  if (!canvas.event) return out;
  namespace ev = map_widget::map_editor::event;
  return std::visit(Overloaded{
                        [&](const ev::SelectionChanged&) {
                          resync_inspector(m);
                          return std::move(out);
                        },
                        [&](const ev::HoveredChanged& h) {
                          // Reset first, so that leaving a room without entering another leaves
                          // none hovered.
                          m.hovered_room.reset();
                          if (h.hovered) m.hovered_room = map::RoomKey{h.hovered->first, h.hovered->second};
                          return std::move(out);
                        },
                        [&](const ev::Mutation& mutation) { return handle_mutation_request(m, mutation.request); },
                    },
                    *canvas.event);
}

Update handle(Model& m, message::SelectArea& s) { return select_area(m, s.area); }

Update handle(Model& m, message::SetTool& t) {
  if (t.tool == EditorTool::Select || editable(m)) m.editor.tool = t.tool;
  return Update::none();
}

// These messages share the key handlers, so a button and its key have the same checks and side
// effects.
Update handle(Model& m, message::LevelUp&) { return handle_hotkey(m, hotkey::LevelUp{}); }
Update handle(Model& m, message::LevelDown&) { return handle_hotkey(m, hotkey::LevelDown{}); }
Update handle(Model& m, message::Undo&) { return handle_hotkey(m, hotkey::Undo{}); }
Update handle(Model& m, message::Redo&) { return handle_hotkey(m, hotkey::Redo{}); }

Update handle(Model& m, message::Hotkey& h) {
  // A hotkey message names its window, and one meant for another must not edit this map.
  if (h.window != m.window_id) return Update::none();
  return handle_hotkey(m, h.hotkey);
}

Update handle(Model& m, message::CommandOutcome& o) {
  const commands::Outcome& outcome = o.outcome;
  // pending_select is not cleared after a match, because one paste can create several labels and
  // shapes under the same seq, each with an outcome of its own. An outcome of a different command
  // leaves the selection alone.
  if (m.pending_select) {
    if (const auto* l = std::get_if<commands::outcome::LabelCreated>(&outcome);
        l != nullptr && l->seq == *m.pending_select) {
      if (const auto* id = std::get_if<commands::Uuid>(&l->result)) m.editor.add_to_selection(MapEntity::of_label(*id));
    } else if (const auto* s = std::get_if<commands::outcome::ShapeCreated>(&outcome);
               s != nullptr && s->seq == *m.pending_select) {
      if (const auto* id = std::get_if<commands::Uuid>(&s->result)) m.editor.add_to_selection(MapEntity::of_shape(*id));
    }
  }
  note_failed_creation(m, outcome);
  // The history receives failures as well as successes, so it can settle the command that was
  // waiting for this outcome.
  m.commands.resolve(m.mapper, outcome);
  // Noted after resolve(), which is given the mapper and may itself change the map.
  refresh_seen_rev(m);
  resync_inspector(m);
  return Update::none();
}

Update handle(Model& m, message::Inspector& i) { return update_inspector(m, std::move(i.message)); }

// The window as a whole.

Update handle(Model& m, message::Tick&) {
  Update out;
  const std::uint64_t marker = m.mapper.sync_generation();
  // No marker has been seen at first, so the first tick always fetches; later ones do so only when
  // the sync generation has moved.
  if (!m.seen_marker || *m.seen_marker != marker) {
    m.seen_marker = marker;
    // Renewed before local_only() below, which filters by this set.
    m.local_atlas_ids = m.mapper.backend()->local_atlas_ids();
    // The listing also holds the local folders, which need no credential.
    if (!m.mapper.backend()->has_credential()) m.atlases = local_only(m, std::move(m.atlases));
    merge(out, fetch_atlases(m));
    merge(out, fetch_sharers(m));
  }
  // Storage refusals of queued edits reach the user once each, and the
  // shown area is read again: the snapshot still holds what was refused.
  const std::uint64_t failed = m.mapper.stats().failed.load();
  // Both counts are running totals: with 3 failed and 1 seen there are new refusals, and if none
  // has been written since, the notice speaks of 3.
  const bool refused = failed > m.failed_writes_seen;
  const bool write_problem = m.mapper.backend()->write_problem().has_value();
  if (refused) {
    const std::uint64_t unsaved = failed - m.failed_writes_written;
    // One notice for the failures not yet written, its count kept current.
    if (m.failure_notice) std::erase(m.notices, *m.failure_notice);
    m.failure_notice = unsaved == 1
                           ? std::string("A map edit could not be saved; see the log for why.")
                           : fmt::format("{} map edits could not be saved; see the log for why.", unsaved);
    m.notices.push_back(*m.failure_notice);
    m.failed_writes_seen = failed;
    if (m.editor.area) merge(out, reload_area(m, *m.editor.area));
  }
  // Remembered beyond this tick, since written_after_all needs to know that there was a problem
  // once it has gone.
  if (write_problem) m.write_problem_seen = true;
  // Runs after the failures of this tick are counted, so they are included if all is found
  // written.
  written_after_all(m, write_problem);
  if (m.copy_blocked_at && m.now() - *m.copy_blocked_at >= kCopyRefusedNotice) m.copy_blocked_at.reset();
  const mapper::AtlasPtr atlas = atlas_of(m);
  // An area asked for before the atlas holds it waits here and is tried again on each tick.
  // select_area brings revision and inspector up to date, so the rest of the tick can be skipped.
  if (m.pending_open_area && atlas->get_area(*m.pending_open_area)) {
    const map::AreaId area = *m.pending_open_area;
    m.pending_open_area.reset();
    merge(out, select_area(m, area));
    return out;
  }
  // Editing rights can be lost while the area is open; the recorded commands could then no longer
  // be undone.
  if (!m.commands.empty() && !editable(m)) m.commands.clear();
  if (m.editor.area) {
    if (const mapper::AreaPtr area = atlas->get_area(*m.editor.area)) {
      // The window notes the revision after its own edits, so a difference here means that
      // something else changed the area. The inspector reloads but keeps text the user is typing.
      if (m.seen_rev != area->rev()) {
        m.seen_rev = area->rev();
        m.inspector.resync_keeping_typed(m.mapper, m.editor);
      } else if (!refused && m.mapper.pending_writes(*m.editor.area) == 0) {
        // Reached with an unchanged revision, no new refusal and no write of this area on its way,
        // so what the inspector shows can count as stored.
        m.inspector.confirm();
      }
    } else if (m.seen_rev) {
      // The area has vanished from the atlas. Emptying seen_rev makes the inspector resync once
      // instead of on every tick.
      m.seen_rev.reset();
      resync_inspector(m);
    }
  }
  return out;
}

Update handle(Model& m, message::LocationChanged& l) {
  std::optional<map_widget::RoomRef> player;
  if (l.room) player = map_widget::RoomRef{l.room->area_id, l.room->room_number};
  if (m.editor.player == player) return Update::none();
  // The player marker is set to empty when the room is unknown, so an old position does not
  // linger.
  m.editor.player = player;
  return Update::none();
}

Update handle(Model& m, message::CloseModal&) {
  m.modal.reset();
  return Update::none();
}

Update handle(Model& m, message::AtlasesLoaded& loaded) {
  if (!loaded.atlases) {
    const auto& error = loaded.atlases.error();
    // Without a usable sign-in the cloud folders leave the list. Any other error may pass, so the
    // last list stays and only the log hears of it.
    if (error.is<cloud::api::CloudError::NotSignedIn>() || error.is<cloud::api::CloudError::EmailNotVerified>()) {
      m.atlases = local_only(m, std::move(m.atlases));
    } else {
      log()->warn("map editor: atlas list fetch failed: {}", error.display());
    }
    return Update::none();
  }
  std::vector<config::ScopeDelta> deltas;
  for (const map::AtlasListItem& a : *loaded.atlases) {
    // Only owned folders not seen before are reported. Inserting the id at once keeps the next
    // listing from reporting it again; if 3 are owned and 2 already seen, one delta goes out.
    if (!a.is_owner || m.scopes.seen_atlases.contains(a.id)) continue;
    m.scopes.seen_atlases.insert(a.id);
    deltas.push_back(config::ScopeDelta{config::ScopeDelta::AtlasSeen{a.id}});
  }
  m.atlases = std::move(*loaded.atlases);
  if (deltas.empty()) return Update::none();
  return Update::with_event(event::ScopesChanged{std::move(deltas)});
}

Update handle(Model&, message::SignIn&) { return Update::with_event(event::SignInRequested{}); }

Update handle(Model& m, message::DismissSignInBanner&) {
  // Set before saving, so the banner goes away in this window even if there is no home directory
  // or the write fails.
  m.banner_dismissed = true;
  if (m.home) {
    if (Status st = config::set_dismissed_signin_banner_version(*m.home); !st) {
      log()->warn("map editor: failed to persist signed-out banner dismissal: {}", st.error().message());
    }
  }
  return Update::none();
}

Update handle(Model& m, message::SyncNow&) {
  m.mapper.wake_sync();
  return Update::none();
}

Update handle(Model& m, message::SetShowAllAtlases& s) {
  m.show_all_atlases = s.all;
  return Update::none();
}

Update handle(Model& m, message::ToggleAreaActive& t) {
  // The mapper holds the enabled state, so the new value is the opposite of what it reports now,
  // and area_prefs_changed then reads the result back for storage.
  m.mapper.set_area_enabled(t.area, !m.mapper.is_area_enabled(t.area));
  return area_prefs_changed(m);
}

Update handle(Model& m, message::UseOnlyThisCopy& u) {
  for (const map::AreaId& member : copy_family(*atlas_of(m), m.family_tokens, u.area)) {
    // Turns the chosen copy on and the others off in one pass: with copies A, B and C and B
    // chosen, A and C end up disabled. The event is sent once, after the loop.
    m.mapper.set_area_enabled(member, member == u.area);
  }
  return area_prefs_changed(m);
}

Update handle(Model& m, message::SharersLoaded& s) { return on_sharers_loaded(m, std::move(s)); }

Update handle(Model& m, message::AreaReloaded& reloaded) {
  if (reloaded.error) {
    log()->warn("map editor: area {} not reloaded after a refused edit: {}", map::uuid_text(reloaded.area.value),
                *reloaded.error);
    m.notices.push_back(fmt::format("The map could not be read again from storage: {}", *reloaded.error));
    return Update::none();
  }
  // The user may have moved to another area while this one was read; the inspector and seen_rev
  // belong to the shown area and must not be touched for it.
  if (m.editor.area != reloaded.area) return Update::none();
  // Takes the revision after the reload as seen, so the next tick does not handle the same change
  // again.
  refresh_seen_rev(m);
  m.inspector.resync_keeping_typed(m.mapper, m.editor, true);
  return Update::none();
}

}  // namespace korvel::ui::map_editor_window
