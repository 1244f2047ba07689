/*
 * Turns incoming area documents into new areas, stores them one by one through the backend and
 * publishes those stored in a single atlas update. Mapper::import_areas rewrites the whole list
 * first, because exits between its areas are redirected through a table of old ids to new ones.
 * Storing stops at the first failure, and the caller then gets that error instead of the ids.
 */
#include "cloud/mapper/area_import.h"

#include <unordered_map>

#include "cloud/backends/random_id.h"
#include "cloud/mapper/mapper.h"
#include "cloud/mapper/mapper_inner.h"

namespace korvel::mapper {
namespace {

void rewrite_exit(map::Exit& exit, const std::unordered_map<AreaId, AreaId>& fresh) {
  exit.id = backends::random_uuid();
  exit.to_unknown = false;
  exit.to_area_token.reset();
  // An exit that names no area has nothing to redirect and keeps its other fields.
  if (!exit.to_area_id) return;
  if (const auto it = fresh.find(*exit.to_area_id); it != fresh.end()) {
    exit.to_area_id = it->second;
  } else {
    exit.to_area_id.reset();
    exit.to_room_number.reset();
    exit.to_direction.reset();
  }
}

boost::asio::awaitable<CloudResult<std::vector<AreaId>>> store_and_publish(std::shared_ptr<Inner> inner,
                                                                           std::vector<map::AreaWithDetails> areas) {
  std::vector<AreaId> ids;
  ids.reserve(areas.size());
  std::optional<CloudError> failed;
  std::size_t stored = 0;
  for (; stored < areas.size(); ++stored) {
    // Named, not a temporary of the co_await: GCC 12 destroys such
    // temporaries twice.
    map::AreaWithDetails copy = areas[stored];
    CloudResult<void> done = co_await inner->backend->import_local_area(std::move(copy));
    if (!done) {
      failed = done.error();
      break;
    }
    ids.push_back(areas[stored].area.id);
  }
  // What storage holds joins the map, also when a later area failed: an
  // area kept on disk but missing from the map would only reappear at the
  // next load.
  if (stored > 0) {
    // Of three areas whose second fails to store, `stored` is 1: the first is published, the third
    // is not tried, and the error is returned.
    inner->atlas.update([&](const AtlasPtr& current) {
      AtlasCache next = *current;
      for (std::size_t i = 0; i < stored; ++i) {
        next = next.add_area(areas[i].area.id, share(AreaCache::new_with_area(areas[i])));
      }
      return share(std::move(next));
    });
  }
  if (failed) co_return std::move(*failed);
  co_return ids;
}

}  // namespace

std::vector<map::AreaWithDetails> rewrite_for_import(std::vector<map::AreaWithDetails> areas) {
  std::unordered_map<AreaId, AreaId> fresh;
  // Kept by position, since the table holds one entry per old id: old ids A, A, B given X, Y, Z
  // leave A to Y and B to Z, yet the first area still takes X.
  std::vector<AreaId> minted;
  minted.reserve(areas.size());
  // The table is complete before any exit is rewritten, as an exit may lead to an area later in
  // the list.
  for (const auto& a : areas) {
    minted.push_back(AreaId{backends::random_uuid()});
    fresh.insert_or_assign(a.area.id, minted.back());
  }
  for (std::size_t i = 0; i < areas.size(); ++i) {
    map::AreaWithDetails& doc = areas[i];
    map::Area& area = doc.area;
    area.id = minted[i];
    area.rev = 1;
    area.user_id.reset();
    area.atlas_id.reset();
    area.access = map::AreaAccess{true, true, true, true, true, true};
    area.owner_nickname.reset();
    area.copied_from_area_id.reset();
    area.copied_from_rev.reset();
    area.copied_at.reset();
    area.family_token.reset();
    doc.content_hash.reset();
    doc.linked_areas.clear();
    for (auto& room : doc.rooms) {
      for (auto& exit : room.exits) rewrite_exit(exit, fresh);
    }
    for (auto& label : doc.labels) label.id = backends::random_uuid();
    for (auto& shape : doc.shapes) shape.id = backends::random_uuid();
  }
  return areas;
}

backends::Pending<std::vector<AreaId>> Mapper::import_areas(std::vector<map::AreaWithDetails> areas) const {
  return store_and_publish(inner_, rewrite_for_import(std::move(areas)));
}

}  // namespace korvel::mapper
