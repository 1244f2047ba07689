// Every call about areas on storage that cannot keep maps fails with the one
// text the map views show, and it never claims a credential.

#include "cloud/backends/unavailable_maps.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cloud/run_awaitable.h"

namespace korvel::backends {
namespace {

using test::run_awaitable;

// Runs a call to its end and folds the answer into one string, so that calls with different result
// types fit the same table. A success becomes "succeeded", which matches neither expected text, so
// a call that wrongly works fails the comparison.
template <class T>
std::string outcome(Pending<T> call) {
  auto result = run_awaitable(std::move(call));
  return result ? "succeeded" : result.error().display();
}

TEST(UnavailableMapsTest, EveryAreaCallFailsAsMapsNotAvailable) {
  using Call = std::function<std::string(UnavailableMaps&)>;
  // Default ids will do, because the refusal must not depend on which area, room or part is asked
  // for.
  const AreaId area{};
  const RoomKey room{};
  const boost::uuids::uuid part{};
  // The lambdas take the instance as an argument instead of capturing one, which lets the same
  // table run against both instances. Those that use the ids capture them by reference, so the
  // table must not outlive the constants above.
  const std::vector<std::pair<const char*, Call>> calls = {
      {"create_area", [](UnavailableMaps& m) { return outcome(m.create_area({})); }},
      {"list_areas", [](UnavailableMaps& m) { return outcome(m.list_areas()); }},
      {"get_area", [&](UnavailableMaps& m) { return outcome(m.get_area(area)); }},
      {"update_area", [&](UnavailableMaps& m) { return outcome(m.update_area(area, {})); }},
      {"delete_area", [&](UnavailableMaps& m) { return outcome(m.delete_area(area)); }},
      {"set_area_property", [&](UnavailableMaps& m) { return outcome(m.set_area_property(area, "k", "v")); }},
      {"delete_area_property", [&](UnavailableMaps& m) { return outcome(m.delete_area_property(area, "k")); }},
      {"update_room", [&](UnavailableMaps& m) { return outcome(m.update_room(room, {})); }},
      {"delete_room", [&](UnavailableMaps& m) { return outcome(m.delete_room(room)); }},
      {"set_room_property", [&](UnavailableMaps& m) { return outcome(m.set_room_property(room, "k", "v")); }},
      {"delete_room_property", [&](UnavailableMaps& m) { return outcome(m.delete_room_property(room, "k")); }},
      {"add_room_tag", [&](UnavailableMaps& m) { return outcome(m.add_room_tag(room, "shop")); }},
      {"remove_room_tag", [&](UnavailableMaps& m) { return outcome(m.remove_room_tag(room, "shop")); }},
      {"create_room_exit", [&](UnavailableMaps& m) { return outcome(m.create_room_exit(room, {})); }},
      {"update_exit", [&](UnavailableMaps& m) { return outcome(m.update_exit(area, part, {})); }},
      {"delete_exit", [&](UnavailableMaps& m) { return outcome(m.delete_exit(area, part)); }},
      {"create_label", [&](UnavailableMaps& m) { return outcome(m.create_label(area, {})); }},
      {"update_label", [&](UnavailableMaps& m) { return outcome(m.update_label(area, part, {})); }},
      {"delete_label", [&](UnavailableMaps& m) { return outcome(m.delete_label(area, part)); }},
      {"create_shape", [&](UnavailableMaps& m) { return outcome(m.create_shape(area, {})); }},
      {"update_shape", [&](UnavailableMaps& m) { return outcome(m.update_shape(area, part, {})); }},
      {"delete_shape", [&](UnavailableMaps& m) { return outcome(m.delete_shape(area, part)); }},
  };
  // Built without a reason, so it answers with the general text.
  UnavailableMaps maps;
  EXPECT_FALSE(maps.has_credential());
  for (const auto& [name, call] : calls) {
    // One assertion serves the whole table; without the streamed name a failure would not say
    // which call broke.
    EXPECT_EQ(call(maps), "Maps are not available yet") << name;
  }
  // A session's stand-in says which of its maps are off, and why.
  UnavailableMaps cloud_off(kCloudMapsOff);
  // Shows that the reason given at construction reaches each call in the table. An operation with
  // the general text written into it would pass the first loop and fail this one.
  for (const auto& [name, call] : calls) {
    EXPECT_EQ(call(cloud_off), "Cloud maps are off: no service address is set") << name;
  }
}

}  // namespace
}  // namespace korvel::backends
