/*
 * Runs the first load of a session's maps, words its result for the main pane, and warns when map
 * writes begin to fail. start_session_maps echoes a notice and hands the loader a completion
 * callback; that callback builds the report through map_load_report and posts it to the runtime's
 * queue, so it never touches Inner itself. The write watch works by comparison: Inner remembers
 * the problem last shown, and a warning goes out only when the current one differs.
 */
#include "core/runtime/map_loading.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/runtime/inner.h"

namespace korvel::runtime {

namespace {

using cloud::api::CloudError;
using lines::StyleColor;

std::string_view plural(std::size_t n) { return n == 1 ? "" : "s"; }

// With 5 areas, 2 of them shared, and 1234.9 ms elapsed this gives "Loaded 5 map areas (3 owned, 2
// shared) in 1234ms."; the cast drops the fraction. With no shared area the bracketed part is left
// out.
std::string loaded_line(const mapper::LoadMapsSummary& summary, std::chrono::steady_clock::duration took) {
  const std::size_t n = summary.areas.size();
  const auto shared = static_cast<std::size_t>(std::ranges::count_if(summary.areas, &mapper::AreaLoadStat::shared));
  const std::string split = shared == 0 ? std::string() : fmt::format(" ({} owned, {} shared)", n - shared, shared);
  const auto ms = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
  return fmt::format("Loaded {} map area{}{} in {}ms.", n, plural(n), split, ms);
}

// "<n> map area(s) could not be read: <file> (<why>); …, kept as is", and
// the merged ones likewise.
void file_note_lines(const std::vector<mapper::AreaFileNote>& notes, std::vector<lines::SharedStyledLine>& out) {
  std::string unreadable;
  std::string merged;
  std::size_t unreadable_count = 0;
  std::size_t merged_count = 0;
  for (const mapper::AreaFileNote& note : notes) {
    // A merge count of zero marks a file that could not be read, and only then is the note's text
    // shown as the reason.
    if (note.merged == 0) {
      unreadable += fmt::format("{}{} ({})", unreadable.empty() ? "" : "; ", note.path, note.text);
      ++unreadable_count;
    } else {
      merged += fmt::format("{}{} ({} room{} merged)", merged.empty() ? "" : "; ", note.path, note.merged,
                            plural(note.merged));
      ++merged_count;
    }
  }
  if (unreadable_count > 0) {
    out.push_back(lines::share_role_str(fmt::format("{} map area{} could not be read: {}, kept as is",
                                                    unreadable_count, plural(unreadable_count), unreadable),
                                        StyleColor::role_warn()));
  }
  if (merged_count > 0) {
    out.push_back(lines::share_role_str(
        fmt::format("{} map area{} repeated room numbers, merged into the first room of each number: {}", merged_count,
                    plural(merged_count), merged),
        StyleColor::role_warn()));
  }
}

// The first refusal names its area and cause; the log has the rest.
std::string failed_line(const std::vector<mapper::AreaLoadFailure>& failed) {
  // front() needs a non-empty list, which map_load_report checks before calling. Three failures
  // show the first in full and end in "(and 2 more)".
  const mapper::AreaLoadFailure& first = failed.front();
  const std::string others = failed.size() == 1 ? std::string() : fmt::format(" (and {} more)", failed.size() - 1);
  return fmt::format("{} map area{} could not be loaded: {}: {}{}", failed.size(), failed.size() == 1 ? "" : "s",
                     first.name, first.message, others);
}

}  // namespace

std::vector<lines::SharedStyledLine> map_load_report(const MapLoadOutcome& loaded,
                                                     std::chrono::steady_clock::duration took) {
  std::vector<lines::SharedStyledLine> out;
  if (loaded) {
    // When nothing loaded but something failed, this line is skipped, so the failure line stands
    // alone and "No maps to load." is kept for a load that found nothing at all.
    if (!loaded->areas.empty() || loaded->failed.empty()) {
      out.push_back(lines::share_role_str(
          loaded->areas.empty() ? std::string(kNoMapsToLoad) : loaded_line(*loaded, took), StyleColor::role_echo()));
    }
    if (!loaded->failed.empty()) {
      out.push_back(lines::share_role_str(failed_line(loaded->failed), StyleColor::role_warn()));
    }
    file_note_lines(loaded->file_notes, out);
  } else if (loaded.error().is<CloudError::Authentication>() || loaded.error().is<CloudError::NotSignedIn>()) {
    out.push_back(lines::share_role_str(kMapsNeedAccount, StyleColor::role_warn()));
  } else {
    out.push_back(lines::share_role_str(fmt::format("Failed to load maps: {}", loaded.error().display()),
                                        StyleColor::role_warn()));
  }
  return out;
}

void start_session_maps(Inner& inner, const MapLoader& loader) {
  inner.output.echo_str_sync(kLoadingMaps);
  const auto began = std::chrono::steady_clock::now();
  // The queue outlives nothing it should not: a runtime that is gone has
  // closed it, and the report is dropped.
  loader([sender = inner.own_sender, began](MapLoadOutcome loaded) {
    // The callback may run on another thread, so it captures copies of the sender and the start
    // time and no reference to Inner.
    const auto took = std::chrono::steady_clock::now() - began;
    session::RuntimeAction report = session::RuntimeAction::EchoStyled{map_load_report(loaded, took)};
    (void)sender.try_send(std::move(report));
  });
}

void start_session_maps_once(Inner& inner) {
  // The exchange empties the slot before the load starts, so a later call finds no loader and does
  // nothing, not even the echo.
  if (MapLoader loader = std::exchange(inner.load_maps, nullptr)) start_session_maps(inner, loader);
}

void note_map_write_problem(Inner& inner) {
  if (!inner.map_write_problem) return;
  std::optional<std::string> now = inner.map_write_problem();
  if (now && now != inner.shown_map_write_problem) {
    inner.output.echo_warn_str_sync(fmt::format(fmt::runtime(kMapChangesNotSaved), *now));
  }
  // Stored even when there is no problem, so one that clears and returns with the same text is
  // warned about again. Successive calls seeing "full", "full", nothing, "full" warn on the first
  // and the fourth.
  inner.shown_map_write_problem = std::move(now);
}

}  // namespace korvel::runtime
