#pragma once

// One map editor window's undo and redo history and the executor of its
// commands. Every edit the window makes of an area's contents runs here:
// synchronous mutations go straight to the mapper (which patches its
// snapshot and queues the storage call), creations come back as steps that
// the window runs and whose outcomes it folds in with `resolve`.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "ui/windows/map_editor_window/commands/mutation.h"

namespace korvel::mapper {
class Mapper;
}

namespace korvel::ui::map_editor_window::commands {

inline constexpr std::size_t kUndoLimit = 100;

class CommandStack {
 public:
  // Runs a new command and records it: the redo list goes, the command is
  // numbered, applied, then merged into the newest entry (a repeated edit of
  // one field) or pushed, the oldest dropped past the limit. Whether the
  // area may be edited is the caller's test.
  [[nodiscard]] std::vector<CreationStep> push(const mapper::Mapper& mapper, Command command);

  // Runs the command's forward (or inverse) list in order; each creation
  // counts as pending and comes back as a step.
  [[nodiscard]] std::vector<CreationStep> apply(const mapper::Mapper& mapper, Command& command, bool inverse) const;

  // Folds a creation's answer into the command that is still held; an
  // answer for a command no longer held still gets its exit's follow-up
  // patch, so a pasted exit never loses its colour or style.
  void resolve(const mapper::Mapper& mapper, const Outcome& outcome);

  // Nothing moves while the command at hand still waits for a creation.
  [[nodiscard]] std::vector<CreationStep> undo(const mapper::Mapper& mapper);
  [[nodiscard]] std::vector<CreationStep> redo(const mapper::Mapper& mapper);

  void clear();

  [[nodiscard]] const std::deque<Command>& undo_list() const { return undo_; }
  [[nodiscard]] const std::vector<Command>& redo_list() const { return redo_; }
  [[nodiscard]] std::uint64_t next_seq() const { return next_seq_; }
  [[nodiscard]] bool empty() const { return undo_.empty() && redo_.empty(); }
  [[nodiscard]] bool can_undo() const { return !undo_.empty() && undo_.back().pending == 0; }
  [[nodiscard]] bool can_redo() const { return !redo_.empty() && redo_.back().pending == 0; }

 private:
  Command* find(std::uint64_t seq);

  std::deque<Command> undo_;
  std::vector<Command> redo_;
  std::uint64_t next_seq_ = 0;
};

}  // namespace korvel::ui::map_editor_window::commands
