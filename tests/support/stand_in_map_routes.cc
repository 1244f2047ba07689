// The stand-in's map routes: those of the loopback map service, behind the
// stand-in's own bearer check, each caller seeing what they own or were
// granted. The maps are held in memory only.

#include "cloud/map/uuid_text.h"
#include "support/cloud_map_service.h"
#include "support/stand_in_service.h"
#include "support/stand_in_sharing.h"

namespace korvel::test {

StandInGroup stand_in_map_routes(std::shared_ptr<CloudMapService> maps) {
  return [maps = std::move(maps)](StandInContext& context) mutable {
    if (!maps) {
      maps = std::make_shared<CloudMapService>(
          "", map::parse_uuid_text("5a0d1e00-0000-4000-8000-00000000ffff").value());
    }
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
