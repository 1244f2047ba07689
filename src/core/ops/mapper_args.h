#pragma once

// How the mapper ops read their arguments: id pairs, single-precision
// numbers, the area and room handles, and the plain records scripts pass for
// rooms, exits, labels and shapes. A reader gives the value, or throws the
// TypeError the script sees and gives nothing. Records are read key by key
// in their declared order; undefined (and null for an optional key) is
// absent, unknown keys are ignored, and a missing required key is named in
// "missing field `{}`" once every key has been read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/uuid/uuid.hpp>
#include <v8.h>

#include "cloud/map/creation_args.h"
#include "cloud/map/map_patches.h"
#include "cloud/mapper/room_cache.h"
#include "core/ops/mapper_state.h"

namespace korvel::ops {

inline constexpr std::string_view kExpectedF32 = "expected f32";
inline constexpr std::string_view kExpectedJSArea = "expected JSArea";
inline constexpr std::string_view kExpectedJSRoom = "expected JSRoom";
inline constexpr std::string_view kMissingField = "missing field `{}`";

// [hi, lo]: the UUID's bytes 0-7 and 8-15, each big-endian.
std::optional<boost::uuids::uuid> to_id_pair(v8::Isolate* isolate, v8::Local<v8::Value> value);
// The pair carries a non-enumerable toJSON that gives the UUID's text, so a
// record holding BigInt halves still goes through JSON.stringify.
v8::Local<v8::Value> id_pair_value(v8::Isolate* isolate, const boost::uuids::uuid& id);
std::optional<float> to_f32(v8::Isolate* isolate, v8::Local<v8::Value> value);

// An exit created with a colour is given it right after (creation carries none).
struct ExitCreation {
  map::ExitArgs args;
  std::optional<std::string> color;
};

std::optional<map::RoomUpdates> read_room_params(v8::Isolate* isolate, v8::Local<v8::Value> value);
std::optional<std::vector<std::pair<map::RoomNumber, map::RoomUpdates>>> read_room_batch(v8::Isolate* isolate,
                                                                                        v8::Local<v8::Value> value);
std::optional<ExitCreation> read_exit_create(v8::Isolate* isolate, v8::Local<v8::Value> value);
std::optional<map::ExitUpdates> read_exit_update(v8::Isolate* isolate, v8::Local<v8::Value> value);
std::optional<map::LabelArgs> read_label_create(v8::Isolate* isolate, v8::Local<v8::Value> value);
std::optional<map::LabelUpdates> read_label_update(v8::Isolate* isolate, v8::Local<v8::Value> value);
std::optional<map::ShapeArgs> read_shape_create(v8::Isolate* isolate, v8::Local<v8::Value> value);
std::optional<map::ShapeUpdates> read_shape_update(v8::Isolate* isolate, v8::Local<v8::Value> value);
// An array of direction names, as the visible-exit set they make.
std::optional<mapper::ExitBitfield> read_direction_set(v8::Isolate* isolate, v8::Local<v8::Value> value);

// ---- tags for the op table ----

struct IdArg {
  using type = boost::uuids::uuid;
  static std::optional<type> convert(v8::Isolate* isolate, v8::Local<v8::Value> v) { return to_id_pair(isolate, v); }
};

struct AreaIdArg {
  using type = map::AreaId;
  static std::optional<type> convert(v8::Isolate* isolate, v8::Local<v8::Value> v) {
    auto id = to_id_pair(isolate, v);
    if (!id) return std::nullopt;
    return map::AreaId{*id};
  }
};

struct F32 {
  using type = float;
  static std::optional<type> convert(v8::Isolate* isolate, v8::Local<v8::Value> v) { return to_f32(isolate, v); }
};

struct AreaArg {
  using type = const AreaHandle*;
  static std::optional<type> convert(v8::Isolate* isolate, v8::Local<v8::Value> v);
};

struct RoomArg {
  using type = const RoomHandle*;
  static std::optional<type> convert(v8::Isolate* isolate, v8::Local<v8::Value> v);
};

template <class T, std::optional<T> (*kRead)(v8::Isolate*, v8::Local<v8::Value>)>
struct Read {
  using type = T;
  static std::optional<type> convert(v8::Isolate* isolate, v8::Local<v8::Value> v) { return kRead(isolate, v); }
};

using RoomParams = Read<map::RoomUpdates, read_room_params>;
using RoomBatch = Read<std::vector<std::pair<map::RoomNumber, map::RoomUpdates>>, read_room_batch>;
using ExitCreate = Read<ExitCreation, read_exit_create>;
using ExitUpdate = Read<map::ExitUpdates, read_exit_update>;
using LabelCreate = Read<map::LabelArgs, read_label_create>;
using LabelUpdate = Read<map::LabelUpdates, read_label_update>;
using ShapeCreate = Read<map::ShapeArgs, read_shape_create>;
using ShapeUpdate = Read<map::ShapeUpdates, read_shape_update>;
using DirectionSet = Read<mapper::ExitBitfield, read_direction_set>;

}  // namespace korvel::ops
