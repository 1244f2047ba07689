// The stand-in's area preference routes: per account, per area, the flag
// and when it was last set.

#include "support/cloud_replies.h"
#include "support/stand_in_service.h"

namespace korvel::test {

namespace {

// The group's records: account id -> area id -> {"disabled", "updated_at"}.
StandInJson load(const StandInRequest& r) {
  // Parses without throwing: text that is not JSON gives a discarded value, which is not an
  // object, so the caller gets an empty record set.
  StandInJson all = StandInJson::parse(r.state.extra["area_prefs"], nullptr, false);
  return all.is_object() ? all : StandInJson::object();
}

StandInJson pref_json(const std::string& area, const StandInJson& stored) {
  return {{"area_id", area}, {"disabled", stored.value("disabled", false)},
          {"updated_at", stored.value("updated_at", std::string("1970-01-01T00:00:00Z"))}};
}

// Lists only the areas the account has set; with none the answer is an empty array. The contains()
// check must come first, since [] on a const object may not be used with a missing key.
HttpReply list(StandInRequest& r) {
  const StandInJson all = load(r);
  StandInJson out = StandInJson::array();
  if (all.contains(r.caller->account)) {
    for (const auto& [area, stored] : all[r.caller->account].items()) out.push_back(pref_json(area, stored));
  }
  return envelope(200, std::move(out));
}

HttpReply put(StandInRequest& r) {
  const auto body = r.body();
  // Only a JSON true or false passes; 1 or "true" gets 400.
  if (!body || !body->contains("disabled") || !(*body)["disabled"].is_boolean()) {
    return error_reply(400, "disabled must be a boolean");
  }
  const std::string& area = r.parts[2];
  StandInJson all = load(r);
  // Creates the account's and the area's entries when missing. The area identifier is stored as
  // given, without looking for such an area.
  StandInJson& stored = all[r.caller->account][area];
  stored = {{"disabled", (*body)["disabled"].get<bool>()},
            {"updated_at", stand_in_time(std::chrono::system_clock::now())}};
  StandInJson answer = pref_json(area, stored);
  // load() returned a parsed copy, so the change lasts only once the whole set is written back as
  // text.
  r.state.extra["area_prefs"] = all.dump();
  return envelope(200, std::move(answer));
}

}  // namespace

StandInGroup stand_in_area_pref_routes() {
  return [](StandInContext& context) {
    context.routes.add("GET", "/me/area-prefs", StandInAccess::Bearer, list);
    context.routes.add("PUT", "/me/area-prefs/{}", StandInAccess::Bearer, put);
  };
}

}  // namespace korvel::test
