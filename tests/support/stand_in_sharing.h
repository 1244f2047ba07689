#pragma once

// What the stand-in's sharing, transfer, copy and secrets groups share with
// its map group: the areas live in one CloudMapService, their owner is the
// area's "user_id", and grants (kept by the sharing group) give other
// accounts their rights. An area whose owner is no account of the stand-in
// (one a test seeded) is every caller's, as the map routes always had it.

#include <optional>
#include <string>
#include <string_view>

#include "cloud/map/area.h"
#include "support/stand_in_service.h"

namespace korvel::test {

// The rights of `account` on `area`; none when it is not theirs to see.
std::optional<map::AreaAccess> stand_in_area_access(const StandInState& state, const map::Area& area,
                                                    std::string_view account);

// The grants, each as the service answers it (a ShareGrant object).
StandInJson stand_in_grants(const StandInState& state);
void store_stand_in_grants(StandInState& state, const StandInJson& grants);

// A records list of one group kept in `extra` under `name`.
StandInJson stand_in_list(const StandInState& state, const std::string& name);
void store_stand_in_list(StandInState& state, const std::string& name, const StandInJson& list);

// The account's nickname, or null.
StandInJson stand_in_nickname(const StandInState& state, std::string_view account);
bool stand_in_has_account(const StandInState& state, std::string_view account);
std::string stand_in_now();
// The first query value of `key`, decoded.
std::optional<std::string> stand_in_query(const RecordedRequest& request, std::string_view key);

}  // namespace korvel::test
