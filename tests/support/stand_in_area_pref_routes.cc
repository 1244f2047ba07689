// The stand-in's area preference routes: per account, per area, the flag
// and when it was last set.

#include "support/cloud_replies.h"
#include "support/stand_in_service.h"

namespace korvel::test {

namespace {

StandInJson& prefs_of(StandInRequest& r) {
  StandInJson& all = r.state.extra["area_prefs"];
  if (!all.is_object()) all = StandInJson::object();
  StandInJson& mine = all[r.caller->account];
  if (!mine.is_object()) mine = StandInJson::object();
  return mine;
}

StandInJson pref_json(const std::string& area, const StandInJson& stored) {
  return {{"area_id", area}, {"disabled", stored.value("disabled", false)},
          {"updated_at", stored.value("updated_at", std::string("1970-01-01T00:00:00Z"))}};
}

HttpReply list(StandInRequest& r) {
  StandInJson out = StandInJson::array();
  for (const auto& [area, stored] : prefs_of(r).items()) out.push_back(pref_json(area, stored));
  return envelope(200, std::move(out));
}

HttpReply put(StandInRequest& r) {
  const auto body = r.body();
  if (!body || !body->contains("disabled") || !(*body)["disabled"].is_boolean()) {
    return error_reply(400, "disabled must be a boolean");
  }
  const std::string& area = r.parts[2];
  StandInJson& stored = prefs_of(r)[area];
  stored = {{"disabled", (*body)["disabled"].get<bool>()},
            {"updated_at", stand_in_time(std::chrono::system_clock::now())}};
  return envelope(200, pref_json(area, stored));
}

}  // namespace

StandInGroup stand_in_area_pref_routes() {
  return [](StandInContext& context) {
    context.routes.add("GET", "/me/area-prefs", StandInAccess::Bearer, list);
    context.routes.add("PUT", "/me/area-prefs/{}", StandInAccess::Bearer, put);
  };
}

}  // namespace korvel::test
