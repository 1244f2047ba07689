// The stand-in's map routes: those of the loopback map service, behind the
// stand-in's own bearer check, each caller seeing what they own or were
// granted. The areas and atlases (and the counters their ids come from) are
// kept in the state under "maps", so they survive a restart.

#include <nlohmann/json.hpp>

#include "cloud/map/map_json.h"
#include "cloud/map/uuid_text.h"
#include "support/cloud_map_service.h"
#include "support/stand_in_service.h"
#include "support/stand_in_sharing.h"

namespace korvel::test {

namespace {

constexpr const char* kMaps = "maps";

template <class R>
StandInJson records_json(const std::vector<R>& records) {
  StandInJson list = StandInJson::array();
  for (const R& record : records) {
    if (auto text = map::write_json(record, map::JsonLayout::Compact)) list.push_back(StandInJson::parse(*text));
  }
  return list;
}

template <class R>
std::vector<R> records_of(const StandInJson& all, const char* key) {
  std::vector<R> out;
  if (!all.contains(key) || !all[key].is_array()) return out;
  for (const StandInJson& item : all[key]) {
    if (auto record = map::read_json_text<R>(item.dump())) out.push_back(std::move(*record));
  }
  return out;
}

std::size_t counter(const StandInJson& all, const char* key) {
  return all.contains(key) && all[key].is_number_unsigned() ? all[key].get<std::size_t>() : 0;
}

void restore(CloudMapService& maps, const StandInState& state) {
  const auto it = state.extra.find(kMaps);
  if (it == state.extra.end()) return;
  const StandInJson all = StandInJson::parse(it->second, nullptr, false);
  if (!all.is_object()) return;
  maps.restore({records_of<map::AreaWithDetails>(all, "areas"), records_of<map::Atlas>(all, "atlases"),
                counter(all, "made"), counter(all, "atlases_made")});
}

void save(const CloudMapService& maps, StandInState& state) {
  const CloudMapService::Saved saved = maps.saved();
  state.extra[kMaps] = StandInJson{{"made", saved.made},
                                   {"atlases_made", saved.atlases_made},
                                   {"areas", records_json(saved.areas)},
                                   {"atlases", records_json(saved.atlases)}}
                           .dump();
}

}  // namespace

StandInGroup stand_in_map_routes(std::shared_ptr<CloudMapService> maps) {
  return [maps = std::move(maps)](StandInContext& context) mutable {
    if (!maps) {
      maps = std::make_shared<CloudMapService>(
          "", map::parse_uuid_text("5a0d1e00-0000-4000-8000-00000000ffff").value());
    }
    restore(*maps, context.state);
    // Every change of the maps, by this group or the sharing, transfer and
    // copy groups over the same service, is saved with the state.
    context.savers.push_back([maps](StandInState& state) { save(*maps, state); });
    for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
      for (const char* path : {"/areas/*", "/atlases/*", "/sync"}) {
        context.routes.add(method, path, StandInAccess::Bearer, [maps](StandInRequest& r) {
          const auto caller = map::parse_uuid_text(r.caller->account);
          if (!caller) return maps->answer_checked(r.http);
          const CloudMapService::AccessOf access = [&](const map::Area& area) {
            return stand_in_area_access(r.state, area, r.caller->account);
          };
          return maps->answer_as(r.http, *caller, access);
        });
      }
    }
  };
}

}  // namespace korvel::test
