/*
 * Carries out commands against the mapper and keeps them on an undo and a redo stack. Plain
 * mutations go to the mapper at once, but creations are handed back to the caller as steps marked
 * with the command's sequence number and slot. Their outcomes come in later through resolve, which
 * finds the command by that number and stores the new id in its slot. From then on the command's
 * slot references stand for that id, so an undo can delete what the command created, and a redo
 * refills the slot with a new id.
 */
#include "ui/windows/map_editor_window/commands/command_stack.h"

#include <algorithm>
#include <string>
#include <utility>

#include <boost/uuid/uuid_io.hpp>

#include "base/log.h"
#include "base/overloaded.h"
#include "cloud/mapper/mapper.h"

namespace korvel::ui::map_editor_window::commands {

namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_ui::map_editor");
  return l;
}

// The number of slots a command needs for this mutation to be in range: the index plus one, so
// slot 1 gives 2. References by id and mutations without a slot give 0.
std::size_t slots_named(const Mutation& m) {
  const auto by_ref = [](const EntityRef& r) -> std::size_t {
    const auto* slot = std::get_if<EntityRef::Slot>(&r.target);
    return slot != nullptr ? slot->index + 1 : 0;
  };
  return std::visit(Overloaded{
                        [](const mutation::CreateExit& c) { return c.slot + 1; },
                        [](const mutation::CreateLabel& c) { return c.slot + 1; },
                        [](const mutation::CreateShape& c) { return c.slot + 1; },
                        [&](const mutation::UpdateExit& u) { return by_ref(u.exit); },
                        [&](const mutation::DeleteExit& d) { return by_ref(d.exit); },
                        [&](const mutation::UpdateLabel& u) { return by_ref(u.label); },
                        [&](const mutation::DeleteLabel& d) { return by_ref(d.label); },
                        [&](const mutation::UpdateShape& u) { return by_ref(u.shape); },
                        [&](const mutation::DeleteShape& d) { return by_ref(d.shape); },
                        [](const auto&) -> std::size_t { return 0; },
                    },
                    m);
}

// The id a reference names now; none when its slot is out of range, empty
// or of another kind.
std::optional<Uuid> resolve_ref(const EntityRef& ref, const std::vector<Slot>& created, EntityKind kind) {
  if (const auto* id = std::get_if<EntityRef::Id>(&ref.target)) return id->id;
  const std::size_t index = std::get<EntityRef::Slot>(ref.target).index;
  // The kind is compared too, so an exit's id is not handed to a label or shape call.
  if (index >= created.size() || !created[index] || created[index]->kind != kind) return std::nullopt;
  return created[index]->id;
}

// Callers check first that both commands have a key; a command without one does not merge.
bool same_target(const MergeKey& a, const MergeKey& b) {
  return a.target == b.target && a.field == b.field && a.name == b.name;
}

}  // namespace

// Sizes the slot table from the highest slot named in either list. An exit pair using slots 0 and
// 1 gets two empty entries, and a command that names no slot gets none.
Command make_command(std::vector<Mutation> forward, std::vector<Mutation> inverse) {
  std::size_t count = 0;
  for (const auto* list : {&forward, &inverse}) {
    for (const Mutation& m : *list) count = std::max(count, slots_named(m));
  }
  Command command;
  command.forward = std::move(forward);
  command.inverse = std::move(inverse);
  command.created_ids.assign(count, std::nullopt);
  return command;
}

// Runs one of the lists in order. Creations are not sent from here: each raises the pending count
// and becomes a step, which the caller has to carry out and answer through resolve. The sequence
// number must be set beforehand, because the steps copy it.
std::vector<CreationStep> CommandStack::apply(const mapper::Mapper& mapper, Command& command, bool inverse) const {
  const std::vector<Mutation> list = inverse ? command.inverse : command.forward;
  std::vector<CreationStep> steps;
  const auto& created = command.created_ids;
  for (const Mutation& m : list) {
    std::visit(Overloaded{
                   [&](const mutation::UpsertRooms& u) { mapper.upsert_rooms(u.area, u.rooms); },
                   [&](const mutation::DeleteRoom& d) { mapper.delete_room({d.area, d.room}); },
                   [&](const mutation::SetRoomProperty& s) {
                     mapper.set_room_property({s.area, s.room}, s.name, s.value);
                   },
                   [&](const mutation::DeleteRoomProperty& d) {
                     mapper.delete_room_property({d.area, d.room}, d.name);
                   },
                   [&](const mutation::AddRoomTag& a) { mapper.add_room_tag({a.area, a.room}, a.tag); },
                   [&](const mutation::RemoveRoomTag& r) { mapper.remove_room_tag({r.area, r.room}, r.tag); },
                   [&](const mutation::SetAreaProperty& s) { mapper.set_area_property(s.area, s.name, s.value); },
                   [&](const mutation::DeleteAreaProperty& d) {
                     mapper.delete_area_property(d.area, d.name);
                   },
                   [&](const mutation::UpdateExit& u) {
                     // A reference that resolves to no id is skipped, and the rest of the list
                     // still runs.
                     if (auto id = resolve_ref(u.exit, created, EntityKind::Exit)) {
                       mapper.update_exit({u.area, u.room}, *id, u.updates);
                     }
                   },
                   [&](const mutation::DeleteExit& d) {
                     if (auto id = resolve_ref(d.exit, created, EntityKind::Exit)) mapper.delete_exit({d.area, d.room}, *id);
                   },
                   [&](const mutation::UpdateLabel& u) {
                     if (auto id = resolve_ref(u.label, created, EntityKind::Label)) {
                       mapper.update_label(u.area, *id, u.updates);
                     }
                   },
                   [&](const mutation::DeleteLabel& d) {
                     if (auto id = resolve_ref(d.label, created, EntityKind::Label)) mapper.delete_label(d.area, *id);
                   },
                   [&](const mutation::UpdateShape& u) {
                     if (auto id = resolve_ref(u.shape, created, EntityKind::Shape)) {
                       mapper.update_shape(u.area, *id, u.updates);
                     }
                   },
                   [&](const mutation::DeleteShape& d) {
                     if (auto id = resolve_ref(d.shape, created, EntityKind::Shape)) mapper.delete_shape(d.area, *id);
                   },
                   [&](const mutation::CreateExit& c) {
                     ++command.pending;
                     steps.push_back({command.seq, c});
                   },
                   [&](const mutation::CreateLabel& c) {
                     ++command.pending;
                     steps.push_back({command.seq, c});
                   },
                   [&](const mutation::CreateShape& c) {
                     ++command.pending;
                     steps.push_back({command.seq, c});
                   },
               },
               m);
  }
  return steps;
}

// Applies the command before storing it, and drops the redo stack, whose commands were made for
// the state before this edit.
std::vector<CreationStep> CommandStack::push(const mapper::Mapper& mapper, Command command) {
  redo_.clear();
  command.seq = next_seq_++;
  std::vector<CreationStep> steps = apply(mapper, command, false);
  // Tested after apply, which is what raises the pending count, so a command that creates
  // something is not merged. The order of the checks matters: the stack must be known to be
  // non-empty before its last entry is read, and both keys must be present before they are
  // compared. After edits from A to B and B to C, one entry is left, with A in its inverse and C
  // in its forward list.
  const bool merges = command.merge_key && command.pending == 0 && !undo_.empty() && undo_.back().pending == 0 &&
                      undo_.back().merge_key && same_target(*command.merge_key, *undo_.back().merge_key);
  if (merges) {
    // Undo goes back to before the first of the merged edits; redo replays
    // the last.
    undo_.back().forward = std::move(command.forward);
  } else {
    undo_.push_back(std::move(command));
    // The oldest command gives way; an outcome still on its way for it will find no command.
    if (undo_.size() > kUndoLimit) undo_.pop_front();
  }
  return steps;
}

// Looks through both stacks, since a command may have been undone before its creation answered.
// The pointer holds only until the stacks next change.
Command* CommandStack::find(std::uint64_t seq) {
  for (Command& c : undo_) {
    if (c.seq == seq) return &c;
  }
  for (Command& c : redo_) {
    if (c.seq == seq) return &c;
  }
  return nullptr;
}

// Takes the answer to one creation step. The command may be gone by then, dropped at the limit or
// by a new edit or clear, so the lookup may give null.
void CommandStack::resolve(const mapper::Mapper& mapper, const Outcome& outcome) {
  const auto fold = [&](std::uint64_t seq, std::size_t slot, const outcome::IdOrError& result, EntityKind kind,
                        const char* what) -> std::optional<Uuid> {
    Command* command = find(seq);
    // Counted down on failure as well, since a failed creation is also answered; otherwise the
    // command could never merge again.
    if (command != nullptr && command->pending > 0) --command->pending;
    if (const auto* error = std::get_if<std::string>(&result)) {
      log()->warn("{} create failed: {}", what, *error);
      return std::nullopt;
    }
    const Uuid id = std::get<Uuid>(result);
    // The slot is checked against the table before writing; an id without a command is still
    // returned, as the exit follow-up needs it.
    if (command != nullptr && slot < command->created_ids.size()) command->created_ids[slot] = CreatedId{kind, id};
    return id;
  };
  std::visit(Overloaded{
                 [&](const outcome::ExitCreated& e) {
                   const auto id = fold(e.seq, e.slot, e.result, EntityKind::Exit, "exit");
                   // Whether or not the command is still held: the exit
                   // exists and must look as it was meant to.
                   if (id && e.follow_up) mapper.update_exit(e.room, *id, *e.follow_up);
                 },
                 [&](const outcome::LabelCreated& l) { (void)fold(l.seq, l.slot, l.result, EntityKind::Label, "label"); },
                 [&](const outcome::ShapeCreated& s) { (void)fold(s.seq, s.slot, s.result, EntityKind::Shape, "shape"); },
             },
             outcome);
}

// The command moves to the redo stack together with its slots and sequence number, so outcomes
// still to come can find it there. The steps returned are creations in the inverse list, such as
// bringing back something deleted.
std::vector<CreationStep> CommandStack::undo(const mapper::Mapper& mapper) {
  if (!can_undo()) return {};
  Command command = std::move(undo_.back());
  undo_.pop_back();
  std::vector<CreationStep> steps = apply(mapper, command, true);
  redo_.push_back(std::move(command));
  return steps;
}

// Runs the forward list again under the same sequence number. Creations are issued anew, and their
// answers overwrite the ids in the slots.
std::vector<CreationStep> CommandStack::redo(const mapper::Mapper& mapper) {
  if (!can_redo()) return {};
  Command command = std::move(redo_.back());
  redo_.pop_back();
  std::vector<CreationStep> steps = apply(mapper, command, false);
  undo_.push_back(std::move(command));
  return steps;
}

// The sequence counter is left alone, so a late outcome for a cleared command cannot be taken for
// one of a newer command.
void CommandStack::clear() {
  undo_.clear();
  redo_.clear();
}

}  // namespace korvel::ui::map_editor_window::commands
