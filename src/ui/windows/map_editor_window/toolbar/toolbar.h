#pragma once

// The toolbar's controls as plain data: which tools may be picked, whether
// Undo and Redo may run, the level, whether the shown map is inactive, and
// the state of the background sync. Read from the window and its mapper on
// every view; the Qt view draws them.

#include <cstdint>
#include <optional>
#include <string>

#include "ui/windows/map_editor_window/model.h"

namespace korvel::ui::map_editor_window::toolbar {

struct SyncStatus {
  enum class Kind : std::uint8_t { Syncing, Failed, Idle };
  Kind kind = Kind::Idle;
  std::string text;  // "syncing {}", "{} failed" or "Sync"
  // Only a settled status starts a sync; one under way sends nothing.
  bool pressable = true;
  friend bool operator==(const SyncStatus&, const SyncStatus&) = default;
};

struct Controls {
  map_widget::EditorTool tool = map_widget::EditorTool::Select;
  bool can_edit = false;  // the add tools, Undo and Redo need it
  bool undo = false;
  bool redo = false;
  std::int32_t level = 0;
  bool inactive = false;  // a map is shown and it is not used to find the player
  // The sharing controls act through the cloud, so only on a cloud map:
  // never on one of this device or of this session.
  bool secrets = false;    // the user's own cloud map
  bool share = false;      // a cloud map its owner or a re-sharing recipient sees
  bool copy = false;       // a map shared with the user that they may copy
  bool duplicate = false;  // the user's own cloud map
  bool transfer = false;   // the user's own cloud map
  std::optional<map::AreaId> area;
  SyncStatus sync;
  friend bool operator==(const Controls&, const Controls&) = default;
};

// Operations the mapper queued, of which some succeeded and some failed:
// those still on their way are pending. Of the failed, `written_later`
// were written once the storage could write again (a disk that was full):
// they no longer count as failed.
[[nodiscard]] SyncStatus sync_status(std::uint64_t queued, std::uint64_t succeeded, std::uint64_t failed,
                                     std::uint64_t written_later = 0);

[[nodiscard]] Controls controls(const Model& model);

}  // namespace korvel::ui::map_editor_window::toolbar
