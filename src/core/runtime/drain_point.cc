// End-of-turn housekeeping: automation listings and changes for automations
// windows, catalogue notices and throttled catalogue snapshots, and the
// release of superseded store trees.

#include "base/log.h"
#include "core/automation/manager.h"
#include "core/runtime/inner.h"
#include "core/store/producer_order.h"
#include "core/store/runtime_catalogue.h"
#include "core/store/session_store.h"

namespace korvel::runtime {
namespace {

constexpr auto kSnapshotInterval = std::chrono::milliseconds(33);

const std::shared_ptr<spdlog::logger>& drain_log() {
  static const auto l = logger("korvel_core::session::runtime");
  return l;
}

std::shared_ptr<const store::CatalogueSnapshot> build_snapshot(Inner& inner) {
  auto snapshot = std::make_shared<store::CatalogueSnapshot>();
  std::vector<store::ProducerKey> producers = inner.store->committed_producers();
  store::sort_producers_for_listing(producers);
  for (const auto& key : producers) {
    const store::Node* head = inner.store->head(key);
    snapshot->producers.push_back(store::ProducerView{key.text(), head ? *head : store::Node(), inner.store->head_usage(key)});
  }
  snapshot->entries = inner.catalogue->entry_views();
  return snapshot;
}

}  // namespace

void Inner::drain_point_bookkeeping() {
  // 1. A full listing for viewers that arrived since the last drain point.
  if (automation_events) {
    const std::uint64_t receivers = automation_events->receiver_count();
    if (receivers > automation_receivers_seen) {
      auto rows = std::make_shared<const std::vector<session::AutomationSummary>>(manager->snapshot());
      automation_events->send(session::AutomationEvent{session::AutomationEvent::Snapshot{std::move(rows)}});
    }
    automation_receivers_seen = receivers;
  }

  // 2. Changes since then; dropped when nobody listens (and then not even
  // recorded until someone does).
  auto deltas = manager->take_deltas();
  manager->set_record_deltas(automation_receivers_seen > 0);
  if (!deltas.empty() && automation_events) {
    auto shared = std::make_shared<const std::vector<session::AutomationDelta>>(std::move(deltas));
    automation_events->send(session::AutomationEvent{session::AutomationEvent::Deltas{std::move(shared)}});
  }

  // 3. Catalogue notices become lines in the main pane.
  const std::uint64_t previous = catalogue_receivers_seen;
  const std::uint64_t viewers = catalogue_events ? catalogue_events->receiver_count() : 0;
  catalogue_receivers_seen = viewers;
  catalogue->set_shapes_wanted(viewers > 0);
  const bool changed = catalogue->changed();
  for (auto& notice : catalogue->take_notices()) {
    if (!own_sender.try_send(session::RuntimeAction::Echo{session::share_text(std::move(notice))})) {
      drain_log()->warn("Dropping catalogue notice: runtime channel closed");
    }
  }

  // 4. Snapshot now, later (a deadline for the idle wait), or not at all.
  // The clock is read only while a viewer waits for news: this runs before
  // every queued action, game lines included.
  std::chrono::steady_clock::time_point t{};
  bool snapshot_now = false;
  if (viewers == 0 || (viewers <= previous && !changed)) {
    wake_deadline.reset();
  } else if (t = now(); viewers > previous || !last_snapshot || t - *last_snapshot >= kSnapshotInterval) {
    snapshot_now = true;
  } else {
    wake_deadline = *last_snapshot + kSnapshotInterval;
  }

  // 5. The snapshot itself.
  if (snapshot_now) {
    catalogue->clear_changed();
    catalogue_events->send(session::CatalogueEvent{build_snapshot(*this)});
    last_snapshot = t;
    wake_deadline.reset();
  }

  // 6. Old trees are released here rather than in the middle of a turn.
  store->take_retired();
}

}  // namespace korvel::runtime
