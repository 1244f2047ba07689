#include "ui/sessions/session_map.h"

#include <string>

namespace korvel::ui::sessions {

UnavailableBackend::UnavailableBackend(Tier tier, std::filesystem::path root) : tier_(tier), root_(std::move(root)) {}

Result<config::AreaIdSet> UnavailableBackend::local_area_ids() const {
  if (tier_ != Tier::Local) return config::AreaIdSet{};
  return make_error(std::string(kMapsUnavailable) + ": the local maps in " + root_.string() + " cannot be read");
}

CompositeBackend::CompositeBackend(std::shared_ptr<MapperBackend> session_only, std::shared_ptr<MapperBackend> local,
                                   std::shared_ptr<MapperBackend> cloud)
    : session_only_(std::move(session_only)), local_(std::move(local)), cloud_(std::move(cloud)) {}

SessionMapper::SessionMapper(std::shared_ptr<MapperBackend> backend, std::filesystem::path cache_root)
    : backend_(std::move(backend)), cache_root_(std::move(cache_root)) {}

void SessionMapper::set_disabled_areas(const config::AreaIdSet& areas) {
  std::lock_guard lock(mutex_);
  disabled_areas_ = areas;
}

void SessionMapper::set_scope_exclusions(const config::AtlasIdSet& atlases, const config::AreaIdSet& areas) {
  std::lock_guard lock(mutex_);
  excluded_atlases_ = atlases;
  excluded_areas_ = areas;
}

config::AreaIdSet SessionMapper::disabled_areas() const {
  std::lock_guard lock(mutex_);
  return disabled_areas_;
}

config::AtlasIdSet SessionMapper::excluded_atlases() const {
  std::lock_guard lock(mutex_);
  return excluded_atlases_;
}

config::AreaIdSet SessionMapper::excluded_areas() const {
  std::lock_guard lock(mutex_);
  return excluded_areas_;
}

std::shared_ptr<SessionMapper> build_session_mapper(const std::filesystem::path& cache_root,
                                                    const std::filesystem::path& local_root) {
  using Tier = UnavailableBackend::Tier;
  auto backend = std::make_shared<CompositeBackend>(std::make_shared<UnavailableBackend>(Tier::SessionOnly),
                                                    std::make_shared<UnavailableBackend>(Tier::Local, local_root),
                                                    std::make_shared<UnavailableBackend>(Tier::CachedCloud, cache_root));
  return std::make_shared<SessionMapper>(std::move(backend), cache_root);
}

}  // namespace korvel::ui::sessions
