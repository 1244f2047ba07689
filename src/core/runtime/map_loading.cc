#include "core/runtime/map_loading.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "core/runtime/inner.h"

namespace korvel::runtime {

namespace {

using cloud::api::CloudError;

std::string loaded_line(const mapper::LoadMapsSummary& summary, std::chrono::steady_clock::duration took) {
  const std::size_t n = summary.areas.size();
  const auto shared = static_cast<std::size_t>(std::ranges::count_if(summary.areas, &mapper::AreaLoadStat::shared));
  const std::string split = shared == 0 ? std::string() : fmt::format(" ({} owned, {} shared)", n - shared, shared);
  const auto ms = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
  return fmt::format("Loaded {} map area{}{} in {}ms.", n, n == 1 ? "" : "s", split, ms);
}

// The first refusal names its area and cause; the log has the rest.
std::string failed_line(const std::vector<mapper::AreaLoadFailure>& failed) {
  const mapper::AreaLoadFailure& first = failed.front();
  const std::string others = failed.size() == 1 ? std::string() : fmt::format(" (and {} more)", failed.size() - 1);
  return fmt::format("{} map area{} could not be loaded: {}: {}{}", failed.size(), failed.size() == 1 ? "" : "s",
                     first.name, first.message, others);
}

}  // namespace

boost::asio::awaitable<void> load_session_maps(Inner& inner, const MapLoader& loader) {
  inner.output.echo_str_sync(kLoadingMaps);
  const auto began = std::chrono::steady_clock::now();
  cloud::api::CloudResult<mapper::LoadMapsSummary> loaded = co_await loader();
  if (loaded) {
    if (!loaded->areas.empty() || loaded->failed.empty()) {
      inner.output.echo_str_sync(loaded->areas.empty() ? std::string(kNoMapsToLoad)
                                                       : loaded_line(*loaded, std::chrono::steady_clock::now() - began));
    }
    if (!loaded->failed.empty()) inner.output.echo_warn_str_sync(failed_line(loaded->failed));
  } else if (loaded.error().is<CloudError::Authentication>() || loaded.error().is<CloudError::NotSignedIn>()) {
    inner.output.echo_warn_str_sync(kMapsNeedAccount);
  } else {
    inner.output.echo_warn_str_sync(fmt::format("Failed to load maps: {}", loaded.error().display()));
  }
}

}  // namespace korvel::runtime
