// The routing back-end's merged listings and sync rows, the credential and
// viewer questions, its atlases, moving areas between atlases and imports.

#include <mutex>
#include <utility>

#include "base/log.h"
#include "cloud/api/credential_source.h"
#include "cloud/backends/composite_backend.h"

namespace korvel::backends {

namespace {

// The function-local static is built on first use, and C++ guarantees that this happens once even
// if several threads arrive together.
const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_cloud::backends::composite");
  return l;
}

// Each row is the area's id, its revision and a fingerprint of its access rights. An area that
// carries no access record still gets a row, with kLegacyFingerprint in place of a computed one.
void append_rows(SyncRows& rows, const std::vector<map::Area>& areas) {
  for (const map::Area& a : areas) {
    rows.push_back(map::SyncRow{a.id, a.rev, a.access ? a.access->fingerprint() : std::string(map::kLegacyFingerprint)});
  }
}

// Moves the elements rather than copying them, so `from` is left holding moved-from values. Read
// whatever is needed from it before the call.
template <class T>
void append(std::vector<T>& to, std::vector<T>&& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

// Merges the tiers in the order session-only, local, cloud. A failure of either of the first two
// fails the whole call, while a cloud failure is only logged and the areas gathered so far are
// returned. A caller therefore can't tell from the result that cloud areas are missing; sync_state
// is stricter about this.
Pending<std::vector<map::Area>> CompositeBackend::list_areas() {
  CloudResult<std::vector<map::Area>> out = co_await ephemeral_->list_areas();
  if (!out) co_return out;
  CloudResult<std::vector<map::Area>> local = co_await local_->list_areas();
  if (!local) co_return local;
  // Has to come before the append below, which moves the areas out of `local`. Recording the ids
  // here lets route() send later calls about these areas to the local tier.
  add_local_areas(*local);
  append(*out, std::move(*local));
  if (!cloud_->has_credential()) co_return out;
  CloudResult<std::vector<map::Area>> cloud = co_await cloud_->list_areas();
  if (cloud) {
    // Remembered so that sync_state can tell a cloud tier that lost its credential after listing
    // areas from one that never listed any.
    cloud_listed_.store(true);
    append(*out, std::move(*cloud));
  } else {
    log()->warn("composite: cloud list_areas failed: {}", cloud.error().display());
  }
  co_return out;
}

// Follows the same rule as list_areas: the local tier must answer, the cloud tier may fail with no
// more than a warning.
Pending<std::vector<map::AtlasListItem>> CompositeBackend::list_atlases() {
  CloudResult<std::vector<map::AtlasListItem>> out = co_await local_->list_atlases();
  if (!out) co_return out;
  {
    // The inner block releases the lock before the next co_await. A mutex must be unlocked by the
    // thread that locked it, and a coroutine may resume on another one.
    std::unique_lock lock(local_atlases_mutex_);
    for (const map::AtlasListItem& atlas : *out) local_atlases_.insert(atlas.id);
  }
  if (!cloud_->has_credential()) co_return out;
  CloudResult<std::vector<map::AtlasListItem>> cloud = co_await cloud_->list_atlases();
  if (cloud) {
    append(*out, std::move(*cloud));
  } else {
    log()->warn("composite: cloud list_atlases failed: {}", cloud.error().display());
  }
  co_return out;
}

// Both listings must succeed. Leaving out one tier's rows would make its areas look gone to
// whoever compares the rows with what is held.
Pending<SyncRows> CompositeBackend::non_cloud_sync_rows() {
  CloudResult<std::vector<map::Area>> local = co_await local_->list_areas();
  if (!local) co_return local.error();
  add_local_areas(*local);
  SyncRows rows;
  append_rows(rows, *local);
  CloudResult<std::vector<map::Area>> ephemeral = co_await ephemeral_->list_areas();
  if (!ephemeral) co_return ephemeral.error();
  append_rows(rows, *ephemeral);
  co_return rows;
}

// Builds the rows from a full cloud listing, for when sync_state gets no rows from the cloud tier
// itself. Unlike in list_areas, a failed cloud listing is returned as an error, because a partial
// set of rows must not pass for a complete one.
Pending<SyncRows> CompositeBackend::synthesized_cloud_rows(SyncRows non_cloud) {
  CloudResult<std::vector<map::Area>> cloud = co_await cloud_->list_areas();
  if (!cloud) co_return cloud.error();
  cloud_listed_.store(true);
  SyncRows rows;
  rows.reserve(cloud->size() + non_cloud.size());
  append_rows(rows, *cloud);
  append(rows, std::move(non_cloud));
  co_return rows;
}

// A cloud tier that says the viewer is not signed in fails the listing: were
// its rows left out, the sync engine would take every cloud area for gone
// and delete its cached copy. So does one signed out (or refused) after it
// listed its areas; one that never did has none held.
Pending<std::optional<SyncRows>> CompositeBackend::sync_state() {
  CloudResult<SyncRows> non_cloud = co_await non_cloud_sync_rows();
  if (!non_cloud) co_return non_cloud.error();
  if (!cloud_->has_credential()) {
    if (cloud_listed_.load()) co_return CloudError::NotSignedIn{std::string(cloud::api::kSignInAgainToSync)};
    co_return std::optional<SyncRows>(std::move(*non_cloud));
  }
  CloudResult<std::optional<SyncRows>> cloud = co_await cloud_->sync_state();
  if (cloud) cloud_listed_.store(true);
  // Rows are synthesized in two cases: the cloud tier succeeded but had no rows to give, or it
  // answered NotFoundOrNoAccess. The credential is asked for again because it may have gone while
  // the call was suspended. Any other error falls through and is returned below.
  const bool synthesize = cloud ? !cloud->has_value() && cloud_->has_credential()
                                : cloud.error().is<CloudError::NotFoundOrNoAccess>() && cloud_->has_credential();
  if (synthesize) {
    CloudResult<SyncRows> rows = co_await synthesized_cloud_rows(std::move(*non_cloud));
    if (!rows) co_return rows.error();
    co_return std::optional<SyncRows>(std::move(*rows));
  }
  if (!cloud) co_return cloud.error();
  // Reached when the cloud tier gave no rows and no longer has a credential, so the non-cloud rows
  // are the whole answer.
  if (!cloud->has_value()) co_return std::optional<SyncRows>(std::move(*non_cloud));
  SyncRows rows = std::move(**cloud);
  append(rows, std::move(*non_cloud));
  co_return std::optional<SyncRows>(std::move(rows));
}

// Passes on only the rows the cloud tier should know about. An id found in neither set counts as a
// cloud area, the same default that route() uses.
boost::asio::awaitable<void> CompositeBackend::note_sync_rows(SyncRows rows) {
  SyncRows cloud_rows;
  for (map::SyncRow& row : rows) {
    if (!is_local_area(row.area_id) && !is_ephemeral_area(row.area_id)) cloud_rows.push_back(std::move(row));
  }
  co_await cloud_->note_sync_rows(std::move(cloud_rows));
}

void CompositeBackend::begin_write_run() {
  for (const auto& tier : {ephemeral_, local_, cloud_}) tier->begin_write_run();
}

// Ends the run on each tier even after one has failed, so no tier is left with an open run. Only
// the first error is kept: if local and cloud both fail, the caller gets the local one.
Pending<void> CompositeBackend::end_write_run() {
  CloudStatus first;
  for (const auto& tier : {ephemeral_, local_, cloud_}) {
    CloudStatus ended = co_await tier->end_write_run();
    if (first && !ended) first = std::move(ended);
  }
  co_return first;
}

// Keeps the first error in the same way as end_write_run, but without suspending, so it can be
// called from code that is not a coroutine.
CloudStatus CompositeBackend::settle_run() {
  CloudStatus first;
  for (const auto& tier : {ephemeral_, local_, cloud_}) {
    CloudStatus settled = tier->settle_run();
    if (first && !settled) first = std::move(settled);
  }
  return first;
}

std::optional<std::string> CompositeBackend::write_problem() const { return local_->write_problem(); }

std::uint64_t CompositeBackend::unkept_edits() const { return local_->unkept_edits(); }

std::vector<MapFileNote> CompositeBackend::map_file_notes() const { return local_->map_file_notes(); }

// Gives nullopt for session-only and cloud areas, and also for a local area whose id has not been
// recorded yet.
std::optional<std::uint64_t> CompositeBackend::area_size(const AreaId& id) const {
  return is_local_area(id) ? local_->area_size(id) : std::nullopt;
}

// A missing credential is not an error here: the call succeeds with an empty optional and the
// cloud tier is not asked.
Pending<std::optional<boost::uuids::uuid>> CompositeBackend::viewer_identity() {
  if (!cloud_->has_credential()) co_return std::optional<boost::uuids::uuid>{};
  co_return co_await cloud_->viewer_identity();
}

// Returns a copy made under the lock, so the caller can iterate freely but won't see areas added
// or removed afterwards.
AreaIdSet CompositeBackend::local_area_ids() const {
  std::shared_lock lock(local_areas_mutex_);
  return local_areas_;
}

AreaIdSet CompositeBackend::ephemeral_area_ids() const {
  std::shared_lock lock(ephemeral_mutex_);
  return ephemeral_areas_;
}

AtlasIdSet CompositeBackend::local_atlas_ids() const {
  std::shared_lock lock(local_atlases_mutex_);
  return local_atlases_;
}

Pending<map::Atlas> CompositeBackend::create_atlas(std::string name) {
  co_return co_await create_atlas_in(std::move(name), false);
}

Pending<map::Atlas> CompositeBackend::create_atlas_in(std::string name, bool local) {
  // A request for a cloud atlas still lands in the local tier when there is no credential. With
  // `local` false and no credential, to_local is true.
  const bool to_local = local || !cloud_->has_credential();
  CloudResult<map::Atlas> made = co_await (to_local ? local_ : cloud_)->create_atlas(std::move(name));
  if (made && to_local) {
    std::unique_lock lock(local_atlases_mutex_);
    // Without this entry is_local_atlas would say no, and later calls about the new atlas would go
    // to the cloud tier.
    local_atlases_.insert(made->id);
  }
  co_return made;
}

Pending<map::Atlas> CompositeBackend::rename_atlas(AtlasId id, std::string name) {
  co_await ensure_routing_seeded();
  co_return co_await (is_local_atlas(id) ? local_ : cloud_)->rename_atlas(id, std::move(name));
}

Pending<void> CompositeBackend::delete_atlas(AtlasId id) {
  co_await ensure_routing_seeded();
  CloudStatus deleted = co_await (is_local_atlas(id) ? local_ : cloud_)->delete_atlas(id);
  std::unique_lock lock(local_atlases_mutex_);
  local_atlases_.erase(id);
  co_return deleted;
}

// An empty `atlas` skips both checks and goes straight to the area's own tier. Otherwise area and
// atlas must share a tier: a local area (true) with a cloud atlas (false) differs and is refused
// before any tier is called.
Pending<void> CompositeBackend::move_area_to_atlas(AreaId id, std::optional<AtlasId> atlas) {
  co_await ensure_routing_seeded();
  if (atlas) {
    if (is_ephemeral_area(id)) co_return CloudError::InvalidInput{std::string(kSessionMapsSaveFirst)};
    if (is_local_area(id) != is_local_atlas(*atlas)) co_return CloudError::InvalidInput{std::string(kNoCrossTierMove)};
  }
  co_return co_await route(id)->move_area_to_atlas(id, atlas);
}

Pending<void> CompositeBackend::import_local_area(map::AreaWithDetails area) {
  // Copied first, because `area` is moved into the local tier before the id is needed again.
  const AreaId id = area.area.id;
  CloudStatus imported = co_await local_->import_local_area(std::move(area));
  if (imported) {
    std::unique_lock lock(local_areas_mutex_);
    local_areas_.insert(id);
  }
  co_return imported;
}

}  // namespace korvel::backends
