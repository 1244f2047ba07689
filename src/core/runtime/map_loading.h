#pragma once

// The session's first load of its maps, started when the runtime starts and
// reported on the main pane when it ends; the session plays meanwhile. And
// the watch on the map storage's writes, which says on the main pane when
// they start to fail.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/api/cloud_error.h"
#include "cloud/mapper/load_summary.h"
#include "core/lines/styled_line.h"

namespace korvel::runtime {

struct Inner;

using MapLoadOutcome = cloud::api::CloudResult<mapper::LoadMapsSummary>;
// Hears how the load ended, once, on any thread.
using MapLoadDone = std::function<void(MapLoadOutcome)>;
// Starts filling the session's mapper with every stored area, off the
// runtime's thread.
using MapLoader = std::function<void(MapLoadDone)>;
// The map storage's last failed write while nothing wrote over it since.
using MapWriteProblem = std::function<std::optional<std::string>()>;

inline constexpr std::string_view kLoadingMaps = "Loading maps...";
inline constexpr std::string_view kNoMapsToLoad = "No maps to load.";
inline constexpr std::string_view kMapsNeedAccount =
    "Maps are unavailable. Sign in or create a korvel account to use this feature.";
inline constexpr std::string_view kMapChangesNotSaved = "Map changes could not be saved: {}";

// Echoes "Loading maps..." and starts the load; its report comes back
// through the runtime's own queue as an echo.
void start_session_maps(Inner& inner, const MapLoader& loader);
// The same with the session's loader, the first time only: a reload keeps
// the maps it has. The runtime's thread calls it before it builds the
// scripts, so that what a script asks of the map waits for the areas it
// names instead of finding them missing; the loop calls it as it starts,
// for a runtime built without that thread.
void start_session_maps_once(Inner& inner);

// The report's lines: what loaded (or why nothing did), then the area files
// that could not be read and those whose room numbers were merged.
std::vector<lines::SharedStyledLine> map_load_report(const MapLoadOutcome& loaded,
                                                     std::chrono::steady_clock::duration took);

// Warns once on the main pane for each new write problem of the maps.
void note_map_write_problem(Inner& inner);

}  // namespace korvel::runtime
