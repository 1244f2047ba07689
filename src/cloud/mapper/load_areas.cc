// The first fill of a mapper's snapshot, the reload of one area from
// storage, and the storage calls the map editor makes through the mapper
// without touching the snapshot.

#include <algorithm>
#include <exception>
#include <optional>
#include <thread>

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/log.h"
#include "cloud/map/uuid_text.h"
#include "cloud/mapper/area_builds.h"
#include "cloud/mapper/mapper.h"
#include "cloud/mapper/mapper_inner.h"

namespace korvel::mapper {

namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_cloud::mapper");
  return l;
}

bool is_shared(const map::Area& area) {
  return area.owner_nickname.has_value() || (area.access && !area.access->is_owner);
}

// Built areas over the current snapshot, its indexes built anew for all of
// them at once (cheaper than putting many areas in one by one). An area that
// changed in the snapshot since the load began (an edit, a creation, a sync
// pass) is newer than what the load fetched and stays; one that did not is
// replaced.
AtlasPtr put_loaded(const AtlasPtr& current, const AtlasPtr& start, const AreaMap& built) {
  AreaMap areas;
  areas.reserve(current->areas().size() + built.size());
  for (const auto& [id, slot] : current->areas()) areas.emplace(id, slot.cache);
  bool changed = false;
  for (const auto& [id, cache] : built) {
    if (current->get_area(id) != start->get_area(id)) continue;
    areas.insert_or_assign(id, cache);
    changed = true;
  }
  if (!changed) return current;
  return share(AtlasCache::new_with_exclusions(std::move(areas), current->exclusions()));
}

// Why a load that its mapper's close stopped reports nothing.
constexpr std::string_view kMapClosed = "the session's map closed during the load";

// An area stored in this many bytes or more takes a while to read.
constexpr std::uint64_t kLongReadBytes = 16ull << 20;

// At the load's end: the areas the snapshot held when it began, unchanged
// since and no longer listed, go.
AtlasPtr drop_unlisted(const AtlasPtr& current, const AtlasPtr& start, const AreaMap& loaded) {
  std::optional<AtlasCache> next;
  for (const auto& [id, slot] : start->areas()) {
    if (loaded.contains(id) || current->get_area(id) != slot.cache) continue;
    next = (next ? *next : *current).delete_area(id);
  }
  return next ? share(std::move(*next)) : current;
}


// Runs `work` on a thread of its own and resumes on the caller's executor
// once it is done: the map's thread meanwhile goes on with what edits
// queue. What `work` throws is thrown here.
template <class Work>
boost::asio::awaitable<void> aside(Work work) {
  auto timer = std::make_shared<boost::asio::steady_timer>(co_await boost::asio::this_coro::executor,
                                                           boost::asio::steady_timer::time_point::max());
  auto done = std::make_shared<bool>(false);
  std::exception_ptr failed;
  // Joined below: the coroutine waits for the post, which is the last
  // thing the thread does.
  std::thread worker([&work, &failed, timer, done] {
    try {
      work();
    } catch (...) {
      failed = std::current_exception();
    }
    boost::asio::post(timer->get_executor(), [timer, done] {
      *done = true;
      timer->cancel();
    });
  });
  while (!*done) {
    boost::system::error_code ec;
    co_await timer->async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
  }
  worker.join();
  if (failed) std::rethrow_exception(failed);
}

boost::asio::awaitable<CloudStatus> without_record(backends::Pending<map::Atlas> call) {
  CloudResult<map::Atlas> renamed = co_await std::move(call);
  if (!renamed) co_return renamed.error();
  co_return CloudStatus{};
}

boost::asio::awaitable<CloudResult<LoadMapsSummary>> load_all(std::shared_ptr<Inner> inner) {
  using Clock = std::chrono::steady_clock;
  // Ended once what it read is published, or when it fails or goes.
  struct Running {
    FetchLedger& ledger;
    LoadProgress& progress;
    Running(FetchLedger& l, LoadProgress& p) : ledger(l), progress(p) {
      ledger.begin_load();
      progress.expect();
    }
    ~Running() {
      ledger.end_load();
      progress.end();
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
  } running(inner->fetch_ledger, inner->first_load);
  const AtlasPtr start = inner->atlas.load();
  const auto listing_began = Clock::now();
  CloudResult<std::vector<map::Area>> listed = co_await inner->backend->list_areas();
  if (!listed) co_return listed.error();
  {
    std::vector<AreaId> coming;
    coming.reserve(listed->size());
    for (const map::Area& area : *listed) coming.push_back(area.id);
    inner->first_load.listed(coming);
  }
  // An area that is in the snapshot, or that this load will not bring.
  const auto arrived = [&](const AreaId& id) { inner->first_load.arrived({id}); };
  LoadMapsSummary summary;
  summary.listing_time = Clock::now() - listing_began;
  AreaMap loaded;
  loaded.reserve(listed->size());
  summary.areas.reserve(listed->size());
  // The small areas first: each shows as soon as it is built, and a very
  // large one, read last, keeps none of the others waiting.
  std::ranges::stable_sort(*listed, {}, [&](const map::Area& a) {
    return inner->backend->area_size(a.id).value_or(0);
  });
  auto builds = std::make_unique<AreaBuilds>();
  // Built areas show in batches that double: the first at once, and the
  // indexes are built about twice in all, not once an area.
  AreaMap waiting;
  std::size_t shown = 0;
  const auto take = [&](AreaMap built) {
    for (auto& [id, cache] : built) waiting.insert_or_assign(id, std::move(cache));
  };
  // Off the map's thread, and outside the snapshot's writers' turn: a
  // large map's indexes take seconds to build, and edits go on meanwhile.
  const auto publish = [&](bool last) -> boost::asio::awaitable<void> {
    if (waiting.empty() || (!last && waiting.size() < std::max<std::size_t>(1, shown))) co_return;
    co_await aside([&] {
      inner->atlas.update_aside([&](const AtlasPtr& current) { return put_loaded(current, start, waiting); });
    });
    shown += waiting.size();
    std::vector<AreaId> published;
    published.reserve(waiting.size());
    for (auto& [id, cache] : waiting) {
      published.push_back(id);
      loaded.insert_or_assign(id, std::move(cache));
    }
    waiting.clear();
    inner->first_load.arrived(published);
  };
  auto fetches = std::make_unique<FetchPass>(inner->fetch_ledger, log(), "Failed to load area {}: {}", "area loads");
  for (const map::Area& area : *listed) {
    if (inner->closed.load()) break;
    take(builds->take_built());
    co_await publish(false);
    // What is read and built so far shows before a long read begins.
    if (inner->backend->area_size(area.id).value_or(0) >= kLongReadBytes) {
      co_await aside([&] { take(builds->finish()); });
      co_await publish(true);
      builds = std::make_unique<AreaBuilds>();
    }
    // Held already as listed (made before the load, or fetched by a sync
    // pass that began before it, before or while this one waited for it):
    // kept, not read again.
    const auto keep_held = [&] {
      AreaPtr held = inner->atlas.load()->get_area(area.id);
      if (!held || held->rev() != area.rev || held->meta().access != area.access) return false;
      const auto source = static_cast<std::uint8_t>(inner->backend->last_area_source(area.id));
      summary.areas.push_back(AreaLoadStat{held->name(), area.id, held->rev(), {}, source, is_shared(area)});
      loaded.insert_or_assign(area.id, std::move(held));
      arrived(area.id);
      return true;
    };
    if (keep_held()) continue;
    // Left to the sync pass that is fetching it, or to a later one.
    if (!co_await fetches->begin(area.id, area.rev)) {
      arrived(area.id);
      continue;
    }
    if (keep_held()) {
      fetches->end(area.id, area.rev, nullptr);
      continue;
    }
    const auto fetch_began = Clock::now();
    CloudResult<map::AreaWithDetails> doc = co_await inner->backend->get_area(area.id);
    const auto fetch_time = Clock::now() - fetch_began;
    fetches->end(area.id, area.rev, doc ? nullptr : &doc.error());
    if (!doc) {
      summary.failed.push_back(AreaLoadFailure{area.name, area.id, doc.error().display()});
      arrived(area.id);
      continue;
    }
    const auto source = static_cast<std::uint8_t>(inner->backend->last_area_source(area.id));
    summary.areas.push_back(AreaLoadStat{doc->area.name, area.id, doc->area.rev, fetch_time, source, is_shared(area)});
    builds->add(std::move(*doc));
  }
  summary.not_fetched = fetches->left();
  fetches.reset();  // its count of the failures goes to the log now
  if (inner->closed.load()) co_return CloudError::Internal{std::string(kMapClosed)};
  co_await aside([&] { take(builds->finish()); });
  co_await publish(true);
  inner->atlas.update([&](const AtlasPtr& current) { return drop_unlisted(current, start, loaded); });
  inner->sync_wake->notify();
  for (const backends::MapFileNote& note : inner->backend->map_file_notes()) {
    summary.file_notes.push_back(AreaFileNote{display_path(note.path), note.text, note.merged});
  }
  co_return summary;
}

// Waits until no write of the area is queued; false when that took longer
// than `until`.
boost::asio::awaitable<bool> drained(const Inner& inner, const AreaId& area, std::chrono::steady_clock::time_point until) {
  if (inner.pending_writes->count(area) == 0) co_return true;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  while (inner.pending_writes->count(area) > 0) {
    if (std::chrono::steady_clock::now() >= until) co_return false;
    timer.expires_after(std::chrono::milliseconds(5));
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
  co_return true;
}

boost::asio::awaitable<CloudStatus> reload(std::shared_ptr<Inner> inner, AreaId area) {
  const auto until = std::chrono::steady_clock::now() + kReloadPatience;
  for (;;) {
    if (!co_await drained(*inner, area, until)) break;
    const std::uint64_t writes_before = inner->pending_writes->started(area);
    CloudResult<map::AreaWithDetails> fetched = co_await inner->backend->get_area(area);
    if (!fetched) co_return fetched.error();
    AreaPtr rebuilt = share(AreaCache::new_with_area(std::move(*fetched)));
    bool published = false;
    inner->atlas.update([&](const AtlasPtr& current) -> AtlasPtr {
      // As the sync engine's refetch: an edit counts its write before it
      // publishes, so a write this fetch may have missed shows here.
      published = inner->pending_writes->count(area) == 0 && inner->pending_writes->started(area) == writes_before;
      if (!published) return current;
      return share(current->insert_area(area, rebuilt));
    });
    if (published) co_return CloudStatus{};
    if (std::chrono::steady_clock::now() >= until) break;
  }
  co_return CloudError::PendingOperations{
      fmt::format("area {} is being written without pause; not reloaded", map::uuid_text(area.value))};
}

}  // namespace

boost::asio::awaitable<CloudResult<LoadMapsSummary>> Mapper::load_all_areas() const { return load_all(inner_); }

backends::Pending<void> Mapper::reload_area(AreaId area) const { return reload(inner_, area); }

backends::Pending<std::vector<map::Area>> Mapper::list_areas() const { return inner_->backend->list_areas(); }

backends::Pending<map::Atlas> Mapper::create_atlas_in(std::string name, bool local) const {
  return inner_->backend->create_atlas_in(std::move(name), local);
}

backends::Pending<void> Mapper::rename_atlas(map::AtlasId atlas, std::string name) const {
  return without_record(inner_->backend->rename_atlas(atlas, std::move(name)));
}

backends::Pending<void> Mapper::delete_atlas(map::AtlasId atlas) const {
  return inner_->backend->delete_atlas(atlas);
}

}  // namespace korvel::mapper
