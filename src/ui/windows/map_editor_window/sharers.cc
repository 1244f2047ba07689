/*
 * Fetches the grants the user received together with the area list, and folds both into the
 * window's model. fetch_sharers starts the task, whose answer comes back as a SharersLoaded
 * message for on_sharers_loaded. That one places received maps and folders on servers, rebuilds
 * the index of who shared what, and renews the family tokens. Placing needs both lists, while the
 * other two steps need one each, so half a failure still updates the other half.
 */
#include "ui/window_kit/awaited.h"
#include "ui/windows/map_editor_window/sharers.h"

#include <map>

#include "base/log.h"
#include "cloud/api/cloud_api_client.h"

namespace korvel::ui::map_editor_window {

namespace {

using cloud::api::CloudResult;
using cloud::api::ShareGrantRow;

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_ui::map_editor");
  return l;
}

// Lets a grant replace the one held for its key only when it is strictly earlier, so of two grants
// with the same time the first in the list stays. The time is held beside the Sharer because
// Sharer itself has no place for it.
template <class Key>
void compete(std::unordered_map<Key, std::pair<Sharer, cloud::wire::UtcTime>>& into, const Key& key,
             const cloud::api::ShareGrant& g) {
  auto it = into.find(key);
  if (it != into.end() && !(g.created_at < it->second.second)) return;
  into.insert_or_assign(key, std::pair{Sharer{g.grantor_nickname, g.owner_nickname, g.grantor_id}, g.created_at});
}

// Drops the times once the contest is over. The map is taken by value so the sharers can be moved
// out of it.
template <class Key>
std::unordered_map<Key, Sharer> winners(std::unordered_map<Key, std::pair<Sharer, cloud::wire::UtcTime>> held) {
  std::unordered_map<Key, Sharer> out;
  for (auto& [key, value] : held) out.emplace(key, std::move(value.first));
  return out;
}

}  // namespace

SharerIndex SharerIndex::build(const std::vector<ShareGrantRow>& grants) {
  std::unordered_map<map::AreaId, std::pair<Sharer, cloud::wire::UtcTime>> areas;
  std::unordered_map<map::AtlasId, std::pair<Sharer, cloud::wire::UtcTime>> atlases;
  for (const ShareGrantRow& row : grants) {
    const cloud::api::ShareGrant& g = row.grant;
    // A grant naming both an area and an atlas counts for the area alone; one naming neither is
    // passed over.
    if (g.area_id) {
      compete(areas, *g.area_id, g);
    } else if (g.atlas_id) {
      compete(atlases, *g.atlas_id, g);
    }
  }
  return {winners(std::move(areas)), winners(std::move(atlases))};
}

// The atlas is a fallback: it is looked up only when the area has no grant of its own, and an area
// outside a folder ends with no sharer.
std::optional<Sharer> SharerIndex::sharer_for(const map::AreaId& area, const std::optional<map::AtlasId>& atlas) const {
  if (auto it = by_area.find(area); it != by_area.end()) return it->second;
  if (atlas) {
    if (auto it = by_atlas.find(*atlas); it != by_atlas.end()) return it->second;
  }
  return std::nullopt;
}

Update fetch_sharers(const Model& m) {
  if (!signed_in(m) || !m.cloud.client) return Update::none();
  return Update::with_task(window_kit::awaited<Message>(
      m.window_id,
      [api = *m.cloud.client, map = m.mapper]() -> boost::asio::awaitable<message::SharersLoaded> {
        auto grants = co_await api.shares(cloud::api::ShareDirection::Received);
        auto areas = co_await map.list_areas();
        co_return message::SharersLoaded{std::move(grants), std::move(areas)};
      },
      [](message::SharersLoaded loaded) { return Message{std::move(loaded)}; }));
}

std::vector<config::ScopeDelta> apply_recipient_homing(Model& m, const std::vector<ShareGrantRow>& grants,
                                                       const std::vector<map::Area>& areas) {
  const std::vector<config::HostEntry> hosts = m.host_entries ? m.host_entries() : std::vector<config::HostEntry>{};
  std::unordered_map<map::AreaId, map::AtlasId> atlas_of;
  for (const map::Area& a : areas) {
    if (a.atlas_id) atlas_of.emplace(a.id, *a.atlas_id);
  }
  // Ordered maps make the deltas come out in id order, folders before maps, whatever order the
  // grants arrived in.
  std::map<map::AtlasId, std::vector<std::string>, config::MapIdLess> atlas_hints;
  std::map<map::AreaId, std::vector<std::string>, config::MapIdLess> area_hints;
  for (const ShareGrantRow& row : grants) {
    const cloud::api::ShareGrant& g = row.grant;
    const std::vector<std::string> hints = g.host_hints.value_or(std::vector<std::string>{});
    std::vector<std::string>* into = nullptr;
    if (g.atlas_id) {
      // The subscript makes an entry even when the grant carries no hints, so a folder without
      // them is still marked as seen below.
      into = &atlas_hints[*g.atlas_id];
    } else if (g.area_id) {
      const auto in = atlas_of.find(*g.area_id);
      // A map listed in a folder gives its hints to that folder. One absent from the listing
      // counts as loose, which is why this must not run on a failed listing.
      into = in != atlas_of.end() ? &atlas_hints[in->second] : &area_hints[*g.area_id];
    }
    if (into != nullptr) into->insert(into->end(), hints.begin(), hints.end());
  }
  std::vector<config::ScopeDelta> deltas;
  for (const auto& [atlas, hints] : atlas_hints) {
    if (m.scopes.seen_atlases.contains(atlas)) continue;
    if (m.scopes.atlas_entries(atlas).empty()) {
      config::HostKeySet matched = config::match_host_hints(hints, hosts);
      if (!matched.empty()) deltas.push_back({config::ScopeDelta::SetAtlas{atlas, std::move(matched)}});
    }
    // A folder is marked seen even if no host matched or it already had servers, so later fetches
    // skip it.
    deltas.push_back({config::ScopeDelta::AtlasSeen{atlas}});
  }
  for (const auto& [area, hints] : area_hints) {
    if (m.scopes.seen_areas.contains(area)) continue;
    // One that matches nothing yet is tried again at the next fetch, when
    // the user may have added the server.
    if (m.scopes.area_entries(area).empty()) {
      config::HostKeySet matched = config::match_host_hints(hints, hosts);
      if (matched.empty()) continue;
      deltas.push_back({config::ScopeDelta::SetArea{area, std::move(matched)}});
    }
    deltas.push_back({config::ScopeDelta::AreaSeen{area}});
  }
  // Applied after both loops, so the checks above read the scopes as they stood before this fetch.
  for (const config::ScopeDelta& d : deltas) m.scopes.apply(d);
  return deltas;
}

Update on_sharers_loaded(Model& m, message::SharersLoaded loaded) {
  Update out;
  if (loaded.grants && loaded.areas) {
    std::vector<config::ScopeDelta> deltas = apply_recipient_homing(m, *loaded.grants, *loaded.areas);
    if (!deltas.empty()) out.event = event::ScopesChanged{std::move(deltas)};
  }
  // A failed fetch leaves the earlier index in place rather than emptying it; the tokens below are
  // treated alike.
  if (loaded.grants) {
    m.sharers = SharerIndex::build(*loaded.grants);
  } else {
    log()->warn("map editor: received-grants fetch failed: {}", loaded.grants.error().display());
  }
  if (loaded.areas) {
    // Cleared first so that a map gone from the listing, or one that lost its token, does not keep
    // the old one.
    m.family_tokens.clear();
    for (const map::Area& a : *loaded.areas) {
      if (a.family_token) m.family_tokens.emplace(a.id, *a.family_token);
    }
  } else {
    log()->warn("map editor: area-list fetch failed: {}", loaded.areas.error().display());
  }
  return out;
}

}  // namespace korvel::ui::map_editor_window
