// The local back-end's atlases, one small file each beside the area files,
// and its creation of new, empty areas.

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "base/fs.h"
#include "cloud/backends/local_backend.h"
#include "cloud/backends/map_files.h"
#include "cloud/backends/random_id.h"

namespace korvel::backends {

namespace {

namespace fs = std::filesystem;

// Fixes the precision at nanoseconds, whatever unit the platform's system clock counts in.
map::UtcTime now() { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()); }

}  // namespace

// Writes the file first and changes the held atlas only when that worked, so a failed write leaves
// the old atlas in memory. The problem is noted under the file's path, and the next successful
// write to the same path clears it.
CloudStatus LocalBackend::store_atlas(map::Atlas atlas) {
  const fs::path path = atlas_path(root_, atlas.id);
  if (auto written = write_record_file(path, atlas, map::JsonLayout::Pretty); !written) {
    note_problem(path,
                 fmt::format("failed to write local map file {}: {}", display_path(path), written.error().display()));
    return written.error();
  }
  clear_problem(path);
  std::unique_lock lock(atlases_mutex_);
  // Taken out first, so that the key is not read from the atlas that is being moved into the map.
  const AtlasId id = atlas.id;
  atlases_.insert_or_assign(id, std::move(atlas));
  return {};
}

Pending<std::vector<map::AtlasListItem>> LocalBackend::list_atlases() {
  co_await ensure_loaded();
  std::vector<map::AtlasListItem> rows;
  {
    // Both locks are held together so that the counts match the atlases listed. Code that needs
    // both should take them in this order, areas first, to avoid a deadlock.
    std::shared_lock areas(areas_mutex_);
    std::shared_lock atlases(atlases_mutex_);
    rows.reserve(atlases_.size());
    for (const auto& [id, atlas] : atlases_) {
      // Scans the areas once per atlas: 3 atlases and 200 areas make 600 comparisons, all under
      // the shared locks.
      const auto count =
          std::ranges::count_if(areas_, [&](const auto& entry) { return entry.second.area->area.atlas_id == id; });
      rows.push_back(map::AtlasListItem{id, atlas.name, atlas.created_at, count, true, true, std::nullopt});
    }
  }
  std::ranges::stable_sort(rows, {}, &map::AtlasListItem::name);
  co_return rows;
}

Pending<map::Atlas> LocalBackend::create_atlas(std::string name) {
  map::Atlas atlas{AtlasId{random_uuid()}, std::nullopt, std::move(name), now()};
  // The job captures the atlas by value, so it doesn't depend on this coroutine's variables. The
  // new atlas is returned only after it has been stored.
  auto pending = on_writer([this, atlas]() -> CloudResult<map::Atlas> {
    if (auto stored = store_atlas(atlas); !stored) return stored.error();
    return atlas;
  });
  co_return co_await std::move(pending);
}

Pending<map::Atlas> LocalBackend::rename_atlas(AtlasId id, std::string name) {
  auto pending = on_writer([this, id, name = std::move(name)]() -> CloudResult<map::Atlas> {
    // Works on a copy, so the held atlas keeps its old name if the write fails. The block must end
    // the shared lock before store_atlas runs, since that takes the same mutex exclusively and
    // would otherwise wait for itself.
    std::optional<map::Atlas> atlas;
    {
      std::shared_lock lock(atlases_mutex_);
      if (const auto it = atlases_.find(id); it != atlases_.end()) atlas = it->second;
    }
    if (!atlas) return CloudError::NotFoundOrNoAccess{};
    atlas->name = name;
    if (auto stored = store_atlas(*atlas); !stored) return stored.error();
    return std::move(*atlas);
  });
  co_return co_await std::move(pending);
}

// Takes the areas out of the atlas first, then removes its file, then forgets it. A failure stops
// the job with the atlas still held. With three members and a failure on the second, the first has
// left and the third is untouched; a repeated call finds only those still inside.
Pending<void> LocalBackend::delete_atlas(AtlasId id) {
  auto pending = on_writer([this, id]() -> CloudStatus {
    // The ids are gathered under the lock and used after it is released, so areas_mutex_ is not
    // held here while mutate runs.
    std::vector<AreaId> members;
    {
      std::shared_lock lock(areas_mutex_);
      for (const auto& [area_id, held] : areas_) {
        if (held.own_file && held.area->area.atlas_id == id) members.push_back(area_id);
      }
    }
    const Edit leave = [](map::AreaWithDetails& area, area_edits::RoomIndex&) -> CloudStatus {
      area.area.atlas_id.reset();
      return {};
    };
    for (const AreaId& member : members) {
      if (auto left = mutate(member, Touch::head(), leave); !left) return left;
    }
    if (auto removed = remove_map_file(atlas_path(root_, id)); !removed) return removed;
    std::unique_lock lock(atlases_mutex_);
    atlases_.erase(id);
    return {};
  });
  co_return co_await std::move(pending);
}

Pending<map::Area> LocalBackend::create_area(CreateAreaRequest request) {
  auto doc = std::make_shared<map::AreaWithDetails>();
  doc->area.id = AreaId{random_uuid()};
  doc->area.name = std::move(request.name);
  doc->area.atlas_id = request.atlas_id;
  doc->area.rev = 1;
  doc->area.created_at = now();
  doc->area.access = map::AreaAccess{true, true, true, true, true, true};
  // Copied now because the document itself is moved into the job and from there into `store`.
  map::Area summary = doc->area;
  // `mutable` lets the job move `doc` out of its own capture, so the job can do its work only
  // once.
  auto pending = on_writer([this, doc = std::move(doc), summary]() mutable -> CloudResult<map::Area> {
    if (auto stored = store(std::move(doc)); !stored) return stored.error();
    return summary;
  });
  co_return co_await std::move(pending);
}

}  // namespace korvel::backends
