// The stand-in's map routes: those of the loopback map service, behind the
// stand-in's own bearer check. The maps are held in memory only.

#include "cloud/map/uuid_text.h"
#include "support/cloud_map_service.h"
#include "support/stand_in_service.h"

namespace korvel::test {

StandInGroup stand_in_map_routes(std::shared_ptr<CloudMapService> maps) {
  return [maps = std::move(maps)](StandInContext& context) mutable {
    if (!maps) {
      maps = std::make_shared<CloudMapService>(
          "", map::parse_uuid_text("5a0d1e00-0000-4000-8000-00000000ffff").value());
    }
    for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
      for (const char* path : {"/areas/*", "/atlases/*", "/sync"}) {
        context.routes.add(method, path, StandInAccess::Bearer,
                           [maps](StandInRequest& r) { return maps->answer_checked(r.http); });
      }
    }
  };
}

}  // namespace korvel::test
