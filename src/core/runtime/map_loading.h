#pragma once

// The session's first load of its maps, which the runtime awaits when it
// starts, before it handles any action, and reports on the main pane.

#include <functional>

#include <boost/asio/awaitable.hpp>

#include "cloud/api/cloud_error.h"
#include "cloud/mapper/load_summary.h"

namespace korvel::runtime {

struct Inner;

// Fills the session's mapper with every stored area.
using MapLoader = std::function<boost::asio::awaitable<cloud::api::CloudResult<mapper::LoadMapsSummary>>()>;

inline constexpr std::string_view kLoadingMaps = "Loading maps...";
inline constexpr std::string_view kNoMapsToLoad = "No maps to load.";
inline constexpr std::string_view kMapsNeedAccount =
    "Maps are unavailable. Sign in or create a korvel account to use this feature.";

boost::asio::awaitable<void> load_session_maps(Inner& inner, const MapLoader& loader);

}  // namespace korvel::runtime
