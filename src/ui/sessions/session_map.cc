#include "ui/sessions/session_map.h"

#include <pthread.h>

#include <string>

namespace korvel::ui::sessions {

namespace {

backends::CloudError unavailable() { return backends::CloudError::Internal{std::string(kMapsUnavailable)}; }

template <class Set, class From>
Set ordered(const From& from) {
  return Set(from.begin(), from.end());
}

}  // namespace

backends::Pending<map::Area> UnavailableStore::create_area(backends::CreateAreaRequest) { co_return unavailable(); }
backends::Pending<std::vector<map::Area>> UnavailableStore::list_areas() { co_return unavailable(); }
backends::Pending<map::AreaWithDetails> UnavailableStore::get_area(map::AreaId) { co_return unavailable(); }
backends::Pending<void> UnavailableStore::update_area(map::AreaId, backends::AreaUpdates) { co_return unavailable(); }
backends::Pending<void> UnavailableStore::delete_area(map::AreaId) { co_return unavailable(); }
backends::Pending<void> UnavailableStore::set_area_property(map::AreaId, std::string, std::string) {
  co_return unavailable();
}
backends::Pending<void> UnavailableStore::delete_area_property(map::AreaId, std::string) { co_return unavailable(); }
backends::Pending<map::Room> UnavailableStore::update_room(map::RoomKey, map::RoomUpdates) { co_return unavailable(); }
backends::Pending<void> UnavailableStore::delete_room(map::RoomKey) { co_return unavailable(); }
backends::Pending<void> UnavailableStore::set_room_property(map::RoomKey, std::string, std::string) {
  co_return unavailable();
}
backends::Pending<void> UnavailableStore::delete_room_property(map::RoomKey, std::string) { co_return unavailable(); }
backends::Pending<void> UnavailableStore::add_room_tag(map::RoomKey, std::string) { co_return unavailable(); }
backends::Pending<void> UnavailableStore::remove_room_tag(map::RoomKey, std::string) { co_return unavailable(); }
backends::Pending<map::Exit> UnavailableStore::create_room_exit(map::RoomKey, map::ExitArgs) {
  co_return unavailable();
}
backends::Pending<void> UnavailableStore::update_exit(map::AreaId, boost::uuids::uuid, map::ExitUpdates) {
  co_return unavailable();
}
backends::Pending<void> UnavailableStore::delete_exit(map::AreaId, boost::uuids::uuid) { co_return unavailable(); }
backends::Pending<map::Label> UnavailableStore::create_label(map::AreaId, map::LabelArgs) { co_return unavailable(); }
backends::Pending<void> UnavailableStore::update_label(map::AreaId, boost::uuids::uuid, map::LabelUpdates) {
  co_return unavailable();
}
backends::Pending<void> UnavailableStore::delete_label(map::AreaId, boost::uuids::uuid) { co_return unavailable(); }
backends::Pending<map::Shape> UnavailableStore::create_shape(map::AreaId, map::ShapeArgs) { co_return unavailable(); }
backends::Pending<void> UnavailableStore::update_shape(map::AreaId, boost::uuids::uuid, map::ShapeUpdates) {
  co_return unavailable();
}
backends::Pending<void> UnavailableStore::delete_shape(map::AreaId, boost::uuids::uuid) { co_return unavailable(); }

UnavailableBackend::UnavailableBackend(Tier tier, std::filesystem::path root) : tier_(tier), root_(std::move(root)) {}

CompositeBackend::CompositeBackend(std::shared_ptr<MapperBackend> session_only, std::shared_ptr<MapperBackend> local,
                                   std::shared_ptr<MapperBackend> cloud)
    : session_only_(std::move(session_only)), local_(std::move(local)), cloud_(std::move(cloud)) {}

SessionMapper::SessionMapper(std::shared_ptr<backends::MapperBackend> backend, std::filesystem::path cache_root)
    : backend_(std::move(backend)),
      cache_root_(std::move(cache_root)),
      thread_(std::make_unique<sync::IoThread>([] { pthread_setname_np(pthread_self(), "korvel-map"); })),
      mapper_(mapper::Mapper::create(backend_, cache_root_, thread_->executor())) {}

SessionMapper::~SessionMapper() {
  mapper_.reset();
  thread_.reset();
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

std::string SessionMapper::sync_status() const { return mapper_->sync_status()->message.value_or(""); }

std::shared_ptr<SessionMapper> build_session_mapper(const std::filesystem::path& cache_root,
                                                    const std::filesystem::path& local_root) {
  using Tier = UnavailableBackend::Tier;
  auto backend = std::make_shared<CompositeBackend>(std::make_shared<UnavailableBackend>(Tier::SessionOnly),
                                                    std::make_shared<UnavailableBackend>(Tier::Local, local_root),
                                                    std::make_shared<UnavailableBackend>(Tier::CachedCloud, cache_root));
  return std::make_shared<SessionMapper>(std::move(backend), cache_root);
}

}  // namespace korvel::ui::sessions
