/*
 * Gives the optional operations of a map back-end their neutral answers, so that an implementation
 * overrides just what it supports. Queries answer with zero, an empty value or a fixed flag, and
 * the hooks around writes succeed without doing anything. Atlas changes and local imports fail
 * with a fixed message, while two operations forward to other virtual calls and so follow whatever
 * the implementation does there.
 */
#include "cloud/backends/mapper_backend.h"

namespace korvel::backends {

AreaSource MapperBackend::last_area_source(const AreaId& /*id*/) const { return AreaSource::NotTracked; }

Pending<void> MapperBackend::import_local_area(map::AreaWithDetails /*area*/) {
  co_return CloudError::Internal{std::string(kNoLocalImport)};
}

// The type is spelt out to answer success with no listing; an empty SyncRows would instead say
// that a listing exists and holds no areas.
Pending<std::optional<SyncRows>> MapperBackend::sync_state() { co_return std::optional<SyncRows>{}; }

Pending<std::optional<boost::uuids::uuid>> MapperBackend::viewer_identity() {
  co_return std::optional<boost::uuids::uuid>{};
}

std::uint64_t MapperBackend::auth_generation() const { return 0; }

bool MapperBackend::has_credential() const { return true; }

boost::asio::awaitable<void> MapperBackend::purge_area(AreaId /*id*/) { co_return; }

boost::asio::awaitable<void> MapperBackend::note_sync_rows(SyncRows /*rows*/) { co_return; }

bool MapperBackend::supports_sync() const { return false; }

void MapperBackend::begin_write_run() {}

Pending<void> MapperBackend::end_write_run() { co_return CloudStatus{}; }

CloudStatus MapperBackend::settle_run() { return {}; }

std::optional<std::string> MapperBackend::write_problem() const { return std::nullopt; }

std::uint64_t MapperBackend::unkept_edits() const { return 0; }

std::vector<MapFileNote> MapperBackend::map_file_notes() const { return {}; }

std::optional<std::uint64_t> MapperBackend::area_size(const AreaId& /*id*/) const { return std::nullopt; }

Pending<std::vector<map::AtlasListItem>> MapperBackend::list_atlases() {
  co_return std::vector<map::AtlasListItem>{};
}

Pending<map::Atlas> MapperBackend::create_atlas(std::string /*name*/) {
  co_return CloudError::InvalidInput{std::string(kNoAtlases)};
}

Pending<map::Atlas> MapperBackend::create_atlas_in(std::string name, bool /*local*/) {
  // Dispatches virtually, so a back-end that overrides create_atlas alone gets this call too.
  co_return co_await create_atlas(std::move(name));
}

Pending<map::Atlas> MapperBackend::rename_atlas(AtlasId /*id*/, std::string /*name*/) {
  co_return CloudError::InvalidInput{std::string(kNoAtlases)};
}

Pending<void> MapperBackend::delete_atlas(AtlasId /*id*/) {
  co_return CloudError::InvalidInput{std::string(kNoAtlases)};
}

Pending<void> MapperBackend::move_area_to_atlas(AreaId id, std::optional<AtlasId> atlas) {
  AreaUpdates updates;
  // emplace sets the outer optional even when `atlas` is empty. That is what tells update_area to
  // take the area out of its atlas; an unset outer optional would leave it where it is.
  updates.atlas_id.emplace(atlas);
  co_return co_await update_area(id, std::move(updates));
}

AtlasIdSet MapperBackend::local_atlas_ids() const { return {}; }

AreaIdSet MapperBackend::local_area_ids() const { return {}; }

AreaIdSet MapperBackend::ephemeral_area_ids() const { return {}; }

}  // namespace korvel::backends
