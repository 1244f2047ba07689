/*
 * Builds a session's map object and gives the runtime its two ways to it, the first load and the
 * watch on failed writes. The mapper works through one routing back-end over the memory, local and
 * cached cloud tiers, and its tasks run on a thread the map object owns. The functions handed to
 * the runtime hold the object weakly, so it can end while they are still around. On destruction
 * the cloud stops first, then the mapper closes, then the thread is joined.
 */
#include "ui/sessions/session_map.h"

#include <pthread.h>

#include <exception>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <fmt/format.h>

#include "cloud/backends/cached/cached_backend.h"
#include "cloud/backends/composite_backend.h"
#include "cloud/backends/ephemeral_backend.h"
#include "cloud/backends/local_backend.h"
#include "cloud/backends/unavailable_maps.h"
#include "cloud/mapper/atlas_cache.h"

namespace korvel::ui::sessions {

namespace {

// Holds the mapper's handle, not the session's map object: the object's
// last holder joins the thread this runs on.
boost::asio::awaitable<backends::CloudResult<mapper::LoadMapsSummary>> load_through(mapper::Mapper mapper) {
  co_return co_await mapper.load_all_areas();
}

// Copies between the configuration's sets and the mapper's, which differ in type but hold the same
// identifiers.
template <class Set, class From>
Set ordered(const From& from) {
  return Set(from.begin(), from.end());
}

}  // namespace

// The mapper is created from the members, as the parameters are already moved from, and needs the
// thread's executor. That works because thread_ is declared before mapper_ in the class; keep that
// order. Linux limits a thread name to 15 characters, and this one has 10.
SessionMapper::SessionMapper(std::shared_ptr<backends::MapperBackend> backend, std::filesystem::path cache_root,
                             std::shared_ptr<cloud::maps::CloudMapper> cloud)
    : backend_(std::move(backend)),
      cache_root_(std::move(cache_root)),
      cloud_(std::move(cloud)),
      thread_(std::make_unique<sync::IoThread>([] { pthread_setname_np(pthread_self(), "korvel-map"); })),
      mapper_(mapper::Mapper::create(backend_, cache_root_, thread_->executor())) {}

SessionMapper::~SessionMapper() {
  shut_down();
  // Whoever still holds a handle of the mapper (an editor's view, a call in
  // flight) no longer keeps its thread: its tasks end with this object.
  mapper_->close();
  // Dropped while its executor still exists; resetting the thread comes last because it waits for
  // the queued work.
  mapper_.reset();
  thread_.reset();
}

// Touches the cloud alone, so the mapper and its thread stay usable for other holders of this
// object. It can run twice, once when the session is removed and again from the destructor.
void SessionMapper::shut_down() {
  if (cloud_) cloud_->shutdown();
}

void SessionMapper::set_disabled_areas(const config::AreaIdSet& areas) {
  mapper_->set_disabled_areas(ordered<mapper::AreaIdSet>(areas));
}

void SessionMapper::set_scope_exclusions(const config::AtlasIdSet& atlases, const config::AreaIdSet& areas) {
  mapper_->set_scope_exclusions(ordered<mapper::AtlasIdSet>(atlases), ordered<mapper::AreaIdSet>(areas));
}

config::AreaIdSet SessionMapper::disabled_areas() const {
  return ordered<config::AreaIdSet>(*mapper_->get_current_atlas()->exclusions().disabled_areas);
}

config::AtlasIdSet SessionMapper::excluded_atlases() const {
  return ordered<config::AtlasIdSet>(*mapper_->get_current_atlas()->exclusions().excluded_atlases);
}

config::AreaIdSet SessionMapper::excluded_areas() const {
  return ordered<config::AreaIdSet>(*mapper_->get_current_atlas()->exclusions().excluded_areas);
}

// The mapper knows the session-only areas and the back-end the local ones, so both are asked.
bool SessionMapper::is_session_or_local(const map::AreaId& area) const {
  return mapper_->is_ephemeral(area) || backend_->local_area_ids().contains(area);
}

std::optional<window_kit::CachedArea> SessionMapper::cached_area(const map::AreaId& area) const {
  const mapper::AreaPtr cached = mapper_->get_current_atlas()->get_area(area);
  if (!cached) return std::nullopt;
  return window_kit::CachedArea{cached->name(), cached->meta().atlas_id};
}

// Atlases are not looked up themselves: the name comes from the first cached area that belongs to
// the atlas and carries one. An atlas with no such area gives nothing.
std::optional<std::string> SessionMapper::atlas_name(const map::AtlasId& atlas) const {
  for (const auto& [id, slot] : mapper_->get_current_atlas()->areas()) {
    if (!slot.cache) continue;
    const mapper::AreaMeta& meta = slot.cache->meta();
    if (meta.atlas_id == atlas && meta.atlas_name) return meta.atlas_name;
  }
  return std::nullopt;
}

std::string SessionMapper::sync_status() const {
  // A failed write goes before the sync message because it means changes are not kept. With
  // neither, the line is empty.
  if (std::optional<std::string> problem = backend_->write_problem()) {
    return fmt::format(fmt::runtime(runtime::kMapChangesNotSaved), *problem);
  }
  return mapper_->sync_status()->message.value_or("");
}

runtime::MapLoader map_loader(std::weak_ptr<SessionMapper> mapper) {
  return [mapper = std::move(mapper)](runtime::MapLoadDone done) {
    const std::shared_ptr<SessionMapper> held = mapper.lock();
    if (!held) {
      // Answered at once on the caller's thread, with an empty summary rather than an error.
      done(mapper::LoadMapsSummary{});
      return;
    }
    // Before the load reaches the map's thread: a script that asks of the
    // map meanwhile waits for the areas it brings.
    held->mapper().expect_load();
    // The completion runs on the map's thread and must not capture `held`: if it were the last
    // holder, the destructor would join the thread it runs on. `held` itself is released when this
    // function returns, on the caller's thread.
    boost::asio::co_spawn(held->executor(), load_through(held->mapper()),
                          [done = std::move(done)](std::exception_ptr thrown, runtime::MapLoadOutcome loaded) {
                            // An exception becomes an ordinary error outcome, so `done` hears of
                            // it like any other failed load.
                            if (thrown) loaded = cloud::api::CloudError::Internal{"the map load failed"};
                            done(std::move(loaded));
                          });
  };
}

runtime::MapWriteProblem map_write_problem(std::weak_ptr<SessionMapper> mapper) {
  // Locked anew at each call and only for its length; once the map is gone there is no problem to
  // report.
  return [mapper = std::move(mapper)]() -> std::optional<std::string> {
    const std::shared_ptr<SessionMapper> held = mapper.lock();
    if (!held) return std::nullopt;
    return held->backend()->write_problem();
  };
}

std::shared_ptr<SessionMapper> build_session_mapper(const std::filesystem::path& cache_root,
                                                    const std::filesystem::path& local_root,
                                                    std::string_view api_base_url,
                                                    const cloud::api::CredentialSource& credentials,
                                                    std::string_view cloud_off) {
  std::shared_ptr<backends::MapperBackend> local;
  if (local_root.empty()) {
    local = std::make_shared<backends::UnavailableMaps>(backends::kLocalMapsOff);
  } else {
    local = backends::LocalBackend::shared_for(local_root);
  }
  std::shared_ptr<cloud::maps::CloudMapper> cloud;
  // Built signed out too: a sign-in reaches it through the shared credential.
  if (!api_base_url.empty()) cloud = std::make_shared<cloud::maps::CloudMapper>(api_base_url, credentials);
  // `remote` shares the cloud object with the map object made below, which keeps its own pointer
  // to shut it down. With an empty address `cloud` stays null: the cached tier then stands on
  // UnavailableMaps and shut_down has nothing to stop.
  std::shared_ptr<backends::MapperBackend> remote = cloud;
  if (!remote) remote = std::make_shared<backends::UnavailableMaps>(cloud_off);
  // Noted before `cloud` is moved into the map object, after which it would be null in either
  // case.
  const bool cloud_off_here = !cloud;
  auto backend = std::make_shared<backends::CompositeBackend>(
      std::make_shared<backends::EphemeralBackend>(), std::move(local),
      std::make_shared<backends::cached::CachedBackend>(std::move(remote), cache_root));
  auto made = std::make_shared<SessionMapper>(std::move(backend), cache_root, std::move(cloud));
  if (cloud_off_here) made->set_cloud_off_reason(std::string(cloud_off));
  return made;
}

}  // namespace korvel::ui::sessions
