#include "ui/windows/map_editor_window/toolbar/toolbar.h"

#include <fmt/format.h>

#include "cloud/mapper/atlas_cache.h"
#include "ui/windows/map_editor_window/access.h"

namespace korvel::ui::map_editor_window::toolbar {

SyncStatus sync_status(std::uint64_t queued, std::uint64_t succeeded, std::uint64_t failed,
                       std::uint64_t written_later) {
  // The counters are read one after another while the queue runs: a finish
  // counted after `queued` was read must not show as a negative backlog.
  const std::uint64_t done = succeeded + failed;
  const std::uint64_t pending = queued > done ? queued - done : 0;
  if (pending > 0) return {SyncStatus::Kind::Syncing, fmt::format("syncing {}", pending), false};
  const std::uint64_t unsaved = failed > written_later ? failed - written_later : 0;
  if (unsaved > 0) return {SyncStatus::Kind::Failed, fmt::format("{} failed", unsaved), true};
  return {SyncStatus::Kind::Idle, "Sync", true};
}

Controls controls(const Model& m) {
  Controls c;
  c.tool = m.editor.tool;
  c.level = m.editor.level;
  c.can_edit = can_edit(active_access(*m.mapper.get_current_atlas(), m.editor.area));
  c.undo = c.can_edit && m.commands.can_undo();
  c.redo = c.can_edit && m.commands.can_redo();
  c.inactive = m.editor.area && !m.mapper.is_area_enabled(*m.editor.area);
  c.area = m.editor.area;
  if (m.editor.area) {
    const mapper::AreaPtr area = m.mapper.get_current_atlas()->get_area(*m.editor.area);
    if (area && held_by_service(m.mapper, *m.editor.area)) {
      const auto& access = area->meta().access;
      const bool own_cloud_map = access && access->is_owner;
      c.secrets = c.duplicate = c.transfer = own_cloud_map;
      c.share = access && (access->is_owner || access->can_reshare);
      c.copy = access && !access->is_owner && access->can_copy;
    }
  }
  const auto& stats = m.mapper.stats();
  // Finishes first: a queued count read after them is never the smaller.
  const std::uint64_t failed = stats.failed.load();
  const std::uint64_t succeeded = stats.succeeded.load();
  c.sync = sync_status(stats.queued.load(), succeeded, failed, m.failed_writes_written);
  return c;
}

}  // namespace korvel::ui::map_editor_window::toolbar
