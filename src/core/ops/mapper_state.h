#pragma once

// The op state of the `korvel_mapper` extension: the session's map (absent
// in a session without one), the area and room handles the isolate handed
// out, and the promises of its creations, exports and imports still waiting
// on storage.

#include <cstdint>
#include <array>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include <v8.h>

#include "cloud/mapper/area_cache.h"
#include "cloud/mapper/atlas_cache.h"
#include "core/ops/exit_answers.h"
#include "core/ops/op_error.h"
#include "core/ops/script_mapper.h"

namespace korvel::ops {

inline constexpr std::string_view kMapperNotEnabled = "Mapper not enabled in this session";
inline constexpr std::string_view kAreaNotFound = "Area not found";
inline constexpr std::string_view kFailedToCreate = "Failed to create map: {}";
// An edit refused while the map's storage holds earlier ones it could not
// write yet.
inline constexpr std::string_view kEditRefused = "Map changes could not be saved: {}; this edit was not made";
inline constexpr std::string_view kNotCopyable =
    "korvel: this map cannot be exported (you do not have copy rights to it)";

// What an area handle holds: the area as it was when the handle was made.
struct AreaHandle {
  mapper::AreaPtr area;
};

// A room of an area handle's snapshot; the area keeps the room's state alive.
struct RoomHandle {
  mapper::AreaPtr area;
  mapper::RoomPtr room;
};

class MapperState;

// Pending promises' resolvers in reusable slots. A ticket names a slot and
// the use of it, so a ticket answered twice, or one from before the slot was
// reused, finds nothing.
class PromiseSlots {
 public:
  std::uint64_t keep(v8::Isolate* isolate, v8::Local<v8::Promise::Resolver> resolver);
  // The resolver, or empty for a ticket that holds none.
  v8::Local<v8::Promise::Resolver> take(v8::Isolate* isolate, std::uint64_t ticket);
  [[nodiscard]] std::size_t size() const { return slots_.size() - free_.size(); }

 private:
  struct Slot {
    v8::Global<v8::Promise::Resolver> resolver;
    std::uint32_t use = 0;
  };
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_;
};

// One handle object's native side; freed when the collector takes the
// object, or with the state.
struct HandleHolder {
  std::variant<AreaHandle, RoomHandle> value;
  v8::Global<v8::Object> object;
  MapperState* owner = nullptr;
};

class MapperState {
 public:
  explicit MapperState(SharedScriptMapper map) : map_(std::move(map)) {}
  MapperState(MapperState&& other) noexcept;
  MapperState& operator=(MapperState&&) = delete;
  MapperState(const MapperState&) = delete;
  ~MapperState();

  [[nodiscard]] const SharedScriptMapper& map() const { return map_; }

  v8::Local<v8::Object> wrap(v8::Isolate* isolate, std::variant<AreaHandle, RoomHandle> value);
  void forget(HandleHolder* holder);

  // A pending promise's resolver, kept until its answer arrives.
  std::uint64_t keep(v8::Isolate* isolate, v8::Local<v8::Promise::Resolver> resolver);
  v8::Local<v8::Promise::Resolver> take(v8::Isolate* isolate, std::uint64_t id);

  // The id pair of an area for the module's Area objects, frozen and
  // remembered, so a call that passes it back is read by its identity.
  v8::Local<v8::Value> own_id_pair(v8::Isolate* isolate, const boost::uuids::uuid& id);
  // The id of a pair own_id_pair made, or null for any other value.
  [[nodiscard]] const boost::uuids::uuid* own_id(v8::Local<v8::Value> value) const;

  // Where the isolate's exit creations are answered; made with the first.
  [[nodiscard]] std::shared_ptr<ExitAnswers>& exit_answers() { return exit_answers_; }

  // How many rooms the graph searches may expand; tests make it small.
  std::size_t search_budget = mapper::kDefaultSearchBudget;

 private:
  SharedScriptMapper map_;
  std::unordered_set<HandleHolder*> holders_;
  PromiseSlots promises_;
  struct OwnId {
    v8::Global<v8::Object> pair;
    boost::uuids::uuid id{};
  };
  // A few areas are in use at a time; the oldest entry makes room.
  std::array<OwnId, 16> own_ids_;
  std::size_t next_own_id_ = 0;
  std::shared_ptr<ExitAnswers> exit_answers_;
};

MapperState& mapper_state(v8::Isolate* isolate);

// The session's mapper, or MapperNotEnabled.
OpResult<const mapper::Mapper*> session_mapper(v8::Isolate* isolate);
// The same once the session's first load of its maps has brought `area`
// (every area, when null), so that an area only still loading never shows
// as missing. The call's time limit stops meanwhile: the script is not
// what is slow.
OpResult<const mapper::Mapper*> loaded_mapper(v8::Isolate* isolate, const map::AreaId* area);

// The handle `value` holds, or nothing when it is no handle of that kind.
const AreaHandle* area_handle(v8::Isolate* isolate, v8::Local<v8::Value> value);
const RoomHandle* room_handle(v8::Isolate* isolate, v8::Local<v8::Value> value);

}  // namespace korvel::ops
