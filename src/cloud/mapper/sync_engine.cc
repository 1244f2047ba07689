/*
 * Keeps the held areas in step with what the backend lists. A background coroutine runs one pass,
 * then sleeps until woken; each pass gets a row of revision and access fingerprint per area,
 * compares the rows with those of the pass before, drops areas no longer listed and refetches
 * those that differ. Local writes take precedence: an area with writes under way is deferred, and
 * its row is kept back so that the difference shows again. Fetched copies are published through
 * atomic updates of the atlas, and `sync_generation` moves when a pass changes what is held.
 */
#include "cloud/mapper/sync_engine.h"

#include <algorithm>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "base/log.h"

namespace korvel::mapper::sync_engine {

namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_cloud::mapper::sync");
  return l;
}

// Holds the mapper only for the length of a pass. While it waits it owns just the wake, so the
// mapper can be destroyed meanwhile; the next wake then finds the weak pointer empty and the loop
// ends. The first pass runs without waiting for a wake.
boost::asio::awaitable<void> run(std::weak_ptr<Inner> weak, std::shared_ptr<SyncWake> wake) {
  Engine engine;
  for (;;) {
    {
      const std::shared_ptr<Inner> mapper = weak.lock();
      if (!mapper || mapper->closed.load()) co_return;
      co_await engine.tick(*mapper);
    }
    co_await wake->wait();
  }
}

// Left for a later pass; that pass comes once the area's writes drain.
void defer_until_drained(Inner& mapper, const AreaId& area) {
  // When `await_drain` returns false the wake is raised at once, so the deferred area still gets
  // its later pass.
  if (!mapper.pending_writes->await_drain(area)) mapper.sync_wake->notify();
}

// An area that is not held leaves the snapshot as it is, so removing twice does no harm.
void remove_area(Inner& mapper, const AreaId& area) {
  mapper.atlas.update([&](const AtlasPtr& current) {
    return current->get_area(area) ? share(current->delete_area(area)) : current;
  });
}

// An exit to an unknown place names no area, so it counts whatever `gone` holds. With `gone`
// empty, these exits alone make an area match.
bool links_into(const AreaCache& area, const std::unordered_set<AreaId>& gone) {
  return std::ranges::any_of(area.room_list(), [&](const RoomPtr& room) {
    return std::ranges::any_of(room->exits, [&](const ExitCache& e) {
      return e.to_unknown || (e.to_area_id && gone.contains(*e.to_area_id));
    });
  });
}

// An area without access details gets the legacy fingerprint. Rows made here and copies held both
// go through this function, so the two compare equal.
std::string access_fingerprint(const std::optional<map::AreaAccess>& access) {
  return access ? access->fingerprint() : std::string(map::kLegacyFingerprint);
}

// What tells a fetched area from the copy held.
struct Copy {
  std::optional<std::string> content_hash;
  std::optional<map::AreaAccess> access;
};

// A fetched area without a content hash never counts as the same, so it is published again. Access
// is compared apart from the hash.
bool same_copy(const AreaCache& loaded, const Copy& fetched) {
  return fetched.content_hash && loaded.meta().content_hash == fetched.content_hash &&
         loaded.meta().access == fetched.access;
}

}  // namespace

void spawn(const boost::asio::any_io_executor& executor, const std::shared_ptr<Inner>& mapper) {
  boost::asio::co_spawn(executor, run(mapper, mapper->sync_wake), boost::asio::detached);
}

// Builds the rows from the full area list, for when the backend gives no sync state of its own.
boost::asio::awaitable<CloudResult<backends::SyncRows>> synthesize_rows(MapperBackend& backend) {
  CloudResult<std::vector<map::Area>> areas = co_await backend.list_areas();
  if (!areas) co_return areas.error();
  backends::SyncRows rows;
  rows.reserve(areas->size());
  for (const map::Area& a : *areas) {
    rows.push_back(map::SyncRow{a.id, a.rev, access_fingerprint(a.access)});
  }
  co_return rows;
}

// Falls back to the area list in three cases: the backend answers without rows, reports not found
// or no access, or reports an unverified email. Only the last marks the result as limited. Other
// errors go to the caller, so that a network failure is not taken for an empty list.
boost::asio::awaitable<CloudResult<ResolvedRows>> resolve_rows(MapperBackend& backend) {
  CloudResult<std::optional<backends::SyncRows>> state = co_await backend.sync_state();
  bool limited = false;
  if (state) {
    if (*state) co_return ResolvedRows{std::move(**state), false};
  } else if (state.error().is<CloudError::EmailNotVerified>()) {
    limited = true;
  } else if (!state.error().is<CloudError::NotFoundOrNoAccess>()) {
    co_return state.error();
  }
  CloudResult<backends::SyncRows> made = co_await synthesize_rows(backend);
  if (!made) co_return made.error();
  co_return ResolvedRows{std::move(*made), limited};
}

boost::asio::awaitable<Refetch> refetch_area(Inner& mapper, AreaId area, std::int64_t rev, FetchPass& fetches,
                                             bool purged, bool trust_held) {
  // A closed mapper's pass fetches nothing more.
  if (mapper.closed.load()) co_return Refetch::Failed;
  // A load that began after this pass listed reads the area itself; once it
  // published, a copy at this revision is current, unless a purge meant to
  // drop the one held. So is one that anything else put in since the pass
  // listed (a load that ended meanwhile, an earlier fetch), while the
  // credential is the one it was read with: the load's copies stand for
  // every area the pass comes to after the load, not only the first.
  const bool waited = co_await mapper.fetch_ledger.load_ended();
  if (!purged && (waited || trust_held)) {
    const AreaPtr held = mapper.atlas.load()->get_area(area);
    if (held && held->rev() == rev) co_return Refetch::Current;
  }
  if (!co_await fetches.begin(area, rev)) co_return Refetch::Failed;
  // Read before the fetch starts, to be compared once it is done. If the count is 4 here and a
  // write starts and finishes during the fetch, nothing is pending afterwards, but the count is 5
  // and the copy is not used.
  const std::uint64_t writes_before = mapper.pending_writes->started(area);
  CloudResult<map::AreaWithDetails> fetched = co_await mapper.backend->get_area(area);
  if (!fetched) {
    fetches.end(area, rev, &fetched.error());
    co_return Refetch::Failed;
  }
  // The fetch counts as in flight until its copy is published, so the load
  // beside this pass finds it in the snapshot rather than reading it again.
  const Copy copy{fetched->content_hash, fetched->area.access};
  AreaPtr rebuilt;
  bool deferred = false;
  bool changed = false;
  mapper.atlas.update([&](const AtlasPtr& current) -> AtlasPtr {
    // Checked against the snapshot it would replace: an edit counts its
    // write before it publishes, so none of this snapshot's is missed. A
    // write that began during the fetch, even one already done, may be
    // missing from what was fetched.
    deferred = pending_writes(*mapper.pending_writes, area) > 0 ||
               mapper.pending_writes->started(area) != writes_before;
    // The flags are set afresh on each call and the rebuilt area is kept outside, so the function
    // may run again on a newer snapshot: `fetched` can be moved from only once.
    changed = false;
    if (deferred) return current;
    const AreaPtr loaded = current->get_area(area);
    if (loaded && same_copy(*loaded, copy)) return current;
    if (!rebuilt) rebuilt = share(AreaCache::new_with_area(std::move(*fetched)));
    changed = true;
    return share(current->insert_area(area, rebuilt));
  });
  // A deferred copy also ends here without an error, as the fetch itself succeeded.
  fetches.end(area, rev, nullptr);
  if (deferred) {
    defer_until_drained(mapper, area);
    co_return Refetch::Deferred;
  }
  if (changed) mapper.sync_generation.fetch_add(1);
  co_return Refetch::Current;
}

std::uint64_t pending_writes(const PendingWrites& pending, const AreaId& area) { return pending.count(area); }

// Keeps the time of the earlier status, so a failure does not pass for a completed sync.
void set_status(Inner& mapper, SyncState state, std::optional<std::string> message) {
  const SyncStatusPtr previous = mapper.sync_status.load();
  mapper.sync_status.store(std::make_shared<const SyncStatus>(SyncStatus{std::move(message), previous->time, state}));
}

// Errors that have a state of their own are shown by it and not logged. The rest are logged and
// leave the state idle, with the text as the message.
void record_failure(Inner& mapper, const CloudError& error) {
  std::string text = error.display();
  SyncState state = SyncState::Idle;
  if (error.is<CloudError::Network>()) {
    state = SyncState::Offline;
  } else if (error.is<CloudError::Authentication>() || error.is<CloudError::NotSignedIn>()) {
    state = SyncState::SignedOut;
  } else if (error.is<CloudError::ClientOutdated>()) {
    state = SyncState::Outdated;
  } else {
    log()->warn("Sync tick failed: {}", text);
  }
  set_status(mapper, state, std::move(text));
}

boost::asio::awaitable<void> Engine::tick(Inner& mapper) {
  // Listed after the load, a pass finds what it read current.
  (void)co_await mapper.fetch_ledger.load_ended();
  const SyncStatusPtr before = mapper.sync_status.load();
  mapper.sync_status.store(std::make_shared<const SyncStatus>(SyncStatus{before->message, before->time, SyncState::Syncing}));
  // Read before the viewer is resolved, so a credential that changes during that call is noticed
  // by the next pass.
  const std::uint64_t generation = mapper.backend->auth_generation();
  // A new credential may see other copies of the same revisions.
  const bool credential_changed = last_auth_generation_.has_value() && *last_auth_generation_ != generation;
  if (last_auth_generation_ != generation) {
    last_rows_.clear();
    CloudResult<std::optional<Uuid>> viewer = co_await mapper.backend->viewer_identity();
    // No access to the viewer's identity is accepted as an answer. After other errors the
    // generation stays unrecorded, so the next pass tries again.
    if (viewer || viewer.error().is<CloudError::NotFoundOrNoAccess>()) {
      last_auth_generation_ = generation;
    } else {
      log()->warn("Failed to resolve viewer identity: {}", viewer.error().display());
      record_failure(mapper, viewer.error());
      co_return;
    }
  }
  std::unordered_set<AreaId> loaded;
  // Collected before the rows are requested: an area that is loaded while the request runs may be
  // missing from the answer and must not be taken for gone.
  for (const auto& [id, slot] : mapper.atlas.load()->areas()) loaded.insert(id);
  CloudResult<ResolvedRows> rows = co_await resolve_rows(*mapper.backend);
  if (!rows) {
    record_failure(mapper, rows.error());
    co_return;
  }
  co_await reconcile(mapper, std::move(rows->rows), loaded, !credential_changed);
  mapper.sync_status.store(std::make_shared<const SyncStatus>(SyncStatus{
      std::nullopt, std::chrono::steady_clock::now(), rows->limited ? SyncState::Limited : SyncState::Idle}));
}

boost::asio::awaitable<void> Engine::reconcile(Inner& mapper, backends::SyncRows rows,
                                               const std::unordered_set<AreaId>& loaded, bool trust_loaded) {
  // Empties `last_rows_` until the pass has settled which rows to keep.
  const Rows old_rows = std::exchange(last_rows_, {});
  Rows new_rows;
  for (const map::SyncRow& row : rows) new_rows.insert_or_assign(row.area_id, row);

  std::vector<AreaId> gone;
  for (const auto& [id, row] : old_rows) {
    if (!new_rows.contains(id)) gone.push_back(id);
  }
  // Covers areas held without ever having had a row, such as those loaded before the first pass.
  // Testing `old_rows` too keeps an area from being listed twice.
  for (const AreaId& id : loaded) {
    if (!new_rows.contains(id) && !old_rows.contains(id)) gone.push_back(id);
  }
  const AtlasPtr atlas = mapper.atlas.load();
  // Spares a fetch for an area that is new to the rows but already held at the same revision and
  // access. After a change of credential, nothing held is trusted.
  const auto held_as_listed = [&](const map::SyncRow& row) {
    const AreaPtr held = trust_loaded ? atlas->get_area(row.area_id) : nullptr;
    return held && held->rev() == row.rev && access_fingerprint(held->meta().access) == row.access_fingerprint;
  };
  // The flag says whether to purge first. Going from revision 7 to 8 under the same fingerprint
  // gives false; a new fingerprint gives true even at revision 7, since the access may change what
  // is seen without a new revision.
  std::vector<std::pair<AreaId, bool>> work;
  for (const map::SyncRow& row : rows) {
    const auto old = old_rows.find(row.area_id);
    if (old == old_rows.end()) {
      if (!held_as_listed(row)) work.emplace_back(row.area_id, false);
    } else if (old->second.access_fingerprint != row.access_fingerprint) {
      work.emplace_back(row.area_id, true);
    } else if (old->second.rev != row.rev) {
      work.emplace_back(row.area_id, false);
    }
  }
  const bool changed = !gone.empty() || !work.empty();

  for (const AreaId& id : gone) {
    co_await mapper.backend->purge_area(id);
    if (mapper.atlas.load()->get_area(id)) {
      remove_area(mapper, id);
      mapper.sync_generation.fetch_add(1);
    }
  }
  if (!work.empty()) co_await mapper.backend->note_sync_rows(rows);

  FetchPass fetches(mapper.fetch_ledger, log(), "Sync refetch of area {} failed: {}", "sync fetches");
  std::unordered_set<AreaId> deferred;
  std::unordered_set<AreaId> refreshed;
  for (const auto& [id, purge] : work) {
    // A purged area leaves the atlas before the check for pending writes, so it is not held while
    // it is deferred.
    if (purge) {
      co_await mapper.backend->purge_area(id);
      remove_area(mapper, id);
    }
    if (pending_writes(*mapper.pending_writes, id) > 0) {
      deferred.insert(id);
      defer_until_drained(mapper, id);
      continue;
    }
    const Refetch outcome = co_await refetch_area(mapper, id, new_rows.at(id).rev, fetches, purge, trust_loaded);
    (outcome == Refetch::Current ? refreshed : deferred).insert(id);
  }

  std::unordered_set<AreaId> linked_deferred;
  if (changed) {
    std::unordered_set<AreaId> skip = refreshed;
    // Areas already dealt with in this pass are not fetched a second time for their links.
    skip.insert(deferred.begin(), deferred.end());
    linked_deferred = co_await refetch_linked(mapper, new_rows, gone, skip, fetches);
  }

  last_rows_ = std::move(new_rows);
  // Puts back the row from before the pass. If revision 8 was listed but the fetch failed, the old
  // row with 7 stays and the next pass sees the difference again; an area without an old row
  // counts as new.
  for (const AreaId& id : deferred) {
    if (const auto old = old_rows.find(id); old != old_rows.end()) {
      last_rows_.insert_or_assign(id, old->second);
    } else {
      last_rows_.erase(id);
    }
  }
  for (const AreaId& id : linked_deferred) last_rows_.erase(id);
}

boost::asio::awaitable<std::unordered_set<AreaId>> Engine::refetch_linked(Inner& mapper, const Rows& rows,
                                                                          const std::vector<AreaId>& gone,
                                                                          const std::unordered_set<AreaId>& skip,
                                                                          FetchPass& fetches) {
  const std::unordered_set<AreaId> gone_set(gone.begin(), gone.end());
  std::vector<AreaId> linked;
  for (const auto& [id, slot] : mapper.atlas.load()->areas()) {
    // Only areas still listed qualify, which is also what lets `rows.at` below find them.
    if (rows.contains(id) && !skip.contains(id) && links_into(*slot.cache, gone_set)) linked.push_back(id);
  }
  std::unordered_set<AreaId> linked_deferred;
  for (const AreaId& id : linked) {
    if (pending_writes(*mapper.pending_writes, id) > 0) {
      linked_deferred.insert(id);
      defer_until_drained(mapper, id);
      continue;
    }
    co_await mapper.backend->purge_area(id);
    // The area's own revision has not changed, so a held copy would pass as current. Passing
    // `purged` as true skips that check and forces the fetch.
    if (co_await refetch_area(mapper, id, rows.at(id).rev, fetches, true, false) != Refetch::Current) {
      linked_deferred.insert(id);
    }
  }
  co_return linked_deferred;
}

}  // namespace korvel::mapper::sync_engine
