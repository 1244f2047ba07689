// The `korvel_mapper` extension: its op rows in registration order, its
// entry module and the op state that hands each isolate the session's map.
// Rows gated "read" or "write" test that flag after converting their
// arguments; the handle ops have no gate (only gated ops hand out handles);
// the ops that answer a promise test their flag in the body, so a refusal
// rejects the promise instead of throwing.

#include "cloud/map/map_json.h"
#include "core/ops/isolate_extensions.h"
#include "core/ops/mapper_bodies.h"
#include "core/ops/script_value_v8.h"

namespace korvel::ops {

// Builds the extension through which scripts reach the map ops. The constexpr table ties each op
// name to its body, gate and argument converters; it is turned once into a list of declarations,
// and each extension gets a copy of that list. When an isolate's state is set up, init_state
// stores a MapperState there, which the op bodies later fetch with mapper_state(). Importing areas
// needs a converter of its own, which reads a script array into typed areas before the body runs.
std::string_view korvel_mapper_module_js();

namespace {

// Converts the whole array or nothing: the first bad element ends it and the areas read so far are
// dropped. An empty optional tells the caller that the conversion failed, so a path that fails
// without V8 having thrown must throw here first. An empty array is valid and gives an empty
// vector.
std::optional<std::vector<map::AreaWithDetails>> read_portable_areas(v8::Isolate* isolate,
                                                                     v8::Local<v8::Value> value) {
  if (!value->IsArray()) {
    script::js_runtime::throw_type_error(isolate, kExpectedArray);
    return std::nullopt;
  }
  auto context = isolate->GetCurrentContext();
  auto list = value.As<v8::Array>();
  std::vector<map::AreaWithDetails> out;
  out.reserve(list->Length());
  // The length is read again on each round because fetching an element can run a script getter
  // that resizes the array. If the getter at index 0 of a three-element array cuts it to one, the
  // loop ends after that element.
  for (std::uint32_t i = 0; i < list->Length(); ++i) {
    v8::Local<v8::Value> element;
    // An empty result means the getter threw. That exception is already pending on the isolate, so
    // it is left as it is and no type error is put over it.
    if (!list->Get(context, i).ToLocal(&element)) return std::nullopt;
    // Conversion takes two steps: the V8 value becomes a plain script value, and that is then read
    // as a typed area. The second step works without the isolate.
    auto plain = to_script_value(isolate, element);
    if (!plain) return std::nullopt;
    auto area = map::read_script_value<map::AreaWithDetails>(*plain);
    if (!area) {
      // The typed reader returns its error as a value, so it has to be turned into a script
      // exception here; otherwise the caller would see a failure with nothing thrown.
      script::js_runtime::throw_type_error(isolate, area.error().message());
      return std::nullopt;
    }
    out.push_back(std::move(*area));
  }
  return out;
}

using PortableAreas = Read<std::vector<map::AreaWithDetails>, read_portable_areas>;

constexpr Gate kRead = needs(Capability::MapperRead);
// A row carries one gate, so a kWrite row names the write capability alone and does not name the
// read one as well.
constexpr Gate kWrite = needs(Capability::MapperWrite);

// In each row the converters after the gate follow the body's parameters after OpCall, in the same
// order: set_room_level takes AreaIdArg, I32, I32 for area, room and value. AreaArg and RoomArg
// stand where the body takes a handle, AreaIdArg where it takes an id. The array size is written
// out, so adding a row means raising 61 or the table won't compile, while removing one without
// lowering it can leave an empty row at the end.
constexpr std::array<OpRow, 61> kMapperOps = {
    op<"op_korvel_mapper_list_area_ids", list_area_ids, kRead>(),
    op<"op_korvel_mapper_create_area", create_area, ungated, TextOrEmpty, IsTrue>(),
    op<"op_korvel_mapper_delete_area", delete_area, kWrite, AreaIdArg>(),
    op<"op_korvel_mapper_get_area_is_ephemeral", get_area_is_ephemeral, ungated, AreaArg>(),
    op<"op_korvel_mapper_get_room_external_id", get_room_external_id, ungated, RoomArg>(),
    op<"op_korvel_mapper_set_room_external_id", set_room_external_id, kWrite, AreaIdArg, I32, TextOrEmpty>(),
    op<"op_korvel_mapper_find_room_by_external_id", find_room_by_external_id, kRead, TextOrEmpty>(),
    op<"op_korvel_mapper_rescue_room_by_external_id", rescue_room_by_external_id, kRead, TextOrEmpty>(),
    op<"op_korvel_mapper_get_area_by_id", get_area_by_id, kRead, AreaIdArg>(),
    op<"op_korvel_mapper_get_area_name", get_area_name, ungated, AreaArg>(),
    op<"op_korvel_mapper_get_area_id", get_area_id, ungated, AreaArg>(),
    op<"op_korvel_mapper_rename_area", rename_area, kWrite, AreaIdArg, TextOrEmpty>(),
    op<"op_korvel_mapper_list_area_room_numbers", list_area_room_numbers, ungated, AreaArg>(),
    op<"op_korvel_mapper_list_rooms_by_title_and_description", list_rooms_by_title_and_description, kRead, Text,
       Text>(),
    op<"op_korvel_mapper_list_rooms_by_title_description_and_visible_exits",
       list_rooms_by_title_description_and_visible_exits, kRead, Text, Text, DirectionSet>(),
    op<"op_korvel_mapper_get_area_room_by_number", get_area_room_by_number, ungated, AreaArg, I32>(),
    op<"op_korvel_mapper_get_area_property", get_area_property, ungated, AreaArg, TextOrEmpty>(),
    op<"op_korvel_mapper_get_area_next_room_number", get_area_next_room_number, ungated, AreaArg>(),
    op<"op_korvel_mapper_get_room_area_id", get_room_area_id, ungated, RoomArg>(),
    op<"op_korvel_mapper_get_room_number", get_room_number, ungated, RoomArg>(),
    op<"op_korvel_mapper_get_room_title", get_room_title, ungated, RoomArg>(),
    op<"op_korvel_mapper_get_room_description", get_room_description, ungated, RoomArg>(),
    op<"op_korvel_mapper_get_room_level", get_room_level, ungated, RoomArg>(),
    op<"op_korvel_mapper_get_room_x", get_room_x, ungated, RoomArg>(),
    op<"op_korvel_mapper_get_room_y", get_room_y, ungated, RoomArg>(),
    op<"op_korvel_mapper_get_room_color", get_room_color, ungated, RoomArg>(),
    op<"op_korvel_mapper_get_room_property", get_room_property, ungated, RoomArg, TextOrEmpty>(),
    op<"op_korvel_mapper_get_room_tags", get_room_tags, ungated, RoomArg>(),
    op<"op_korvel_mapper_has_tag", has_tag, ungated, RoomArg, TextOrEmpty>(),
    op<"op_korvel_mapper_get_room_exits", get_room_exits, ungated, RoomArg>(),
    op<"op_korvel_mapper_set_room_title", set_room_title, kWrite, AreaIdArg, I32, TextOrEmpty>(),
    op<"op_korvel_mapper_set_room_description", set_room_description, kWrite, AreaIdArg, I32, TextOrEmpty>(),
    op<"op_korvel_mapper_set_room_color", set_room_color, kWrite, AreaIdArg, I32, TextOrEmpty>(),
    op<"op_korvel_mapper_set_room_level", set_room_level, kWrite, AreaIdArg, I32, I32>(),
    op<"op_korvel_mapper_set_room_x", set_room_x, kWrite, AreaIdArg, I32, F32>(),
    op<"op_korvel_mapper_set_room_y", set_room_y, kWrite, AreaIdArg, I32, F32>(),
    op<"op_korvel_mapper_set_room_property", set_room_property, kWrite, AreaIdArg, I32, TextOrEmpty, TextOrEmpty>(),
    op<"op_korvel_mapper_set_area_property", set_area_property, kWrite, AreaIdArg, TextOrEmpty, TextOrEmpty>(),
    op<"op_korvel_mapper_add_room_tag", add_room_tag, kWrite, AreaIdArg, I32, TextOrEmpty>(),
    op<"op_korvel_mapper_remove_room_tag", remove_room_tag, kWrite, AreaIdArg, I32, TextOrEmpty>(),
    op<"op_korvel_mapper_find_nearest_room_with_tags", find_nearest_room_with_tags, kRead, AreaIdArg, I32, StringList,
       StringList>(),
    op<"op_korvel_mapper_find_nearest_room_in_area", find_nearest_room_in_area, kRead, AreaIdArg, I32, AreaIdArg>(),
    op<"op_korvel_mapper_create_room", create_room, kWrite, AreaIdArg, RoomParams>(),
    op<"op_korvel_mapper_update_room", update_room, kWrite, AreaIdArg, I32, RoomParams>(),
    op<"op_korvel_mapper_update_rooms", update_rooms, kWrite, AreaIdArg, RoomBatch>(),
    op<"op_korvel_mapper_create_room_exit", create_room_exit, ungated, AreaIdArg, I32, ExitCreate>(),
    op<"op_korvel_mapper_set_room_exit", set_room_exit, kWrite, AreaIdArg, I32, IdArg, ExitUpdate>(),
    op<"op_korvel_mapper_delete_room", delete_room, kWrite, AreaIdArg, I32>(),
    op<"op_korvel_mapper_delete_room_exit", delete_room_exit, kWrite, AreaIdArg, I32, IdArg>(),
    op<"op_korvel_mapper_get_area_labels", get_area_labels, ungated, AreaArg>(),
    op<"op_korvel_mapper_get_area_shapes", get_area_shapes, ungated, AreaArg>(),
    op<"op_korvel_mapper_create_label", create_label, ungated, AreaIdArg, LabelCreate>(),
    op<"op_korvel_mapper_create_shape", create_shape, ungated, AreaIdArg, ShapeCreate>(),
    op<"op_korvel_mapper_set_label", set_label, kWrite, AreaIdArg, IdArg, LabelUpdate>(),
    op<"op_korvel_mapper_set_shape", set_shape, kWrite, AreaIdArg, IdArg, ShapeUpdate>(),
    op<"op_korvel_mapper_delete_label", delete_label, kWrite, AreaIdArg, IdArg>(),
    op<"op_korvel_mapper_delete_shape", delete_shape, kWrite, AreaIdArg, IdArg>(),
    op<"op_korvel_mapper_import_areas", import_areas, ungated, PortableAreas>(),
    op<"op_korvel_mapper_export_area", export_area, ungated, AreaIdArg>(),
    op<"op_korvel_mapper_get_path_between_rooms", get_path_between_rooms, kRead, AreaIdArg, I32, AreaIdArg, I32>(),
    op<"op_korvel_mapper_flush", flush, ungated>(),
};

const std::vector<script::js_runtime::OpDecl>& mapper_op_decls() {
  // A function-local static is built on the first call, and C++ guards that against concurrent
  // callers. Later calls return the same vector, so the names are turned into strings just once.
  static const std::vector<script::js_runtime::OpDecl> decls = [] {
    std::vector<script::js_runtime::OpDecl> out;
    out.reserve(kMapperOps.size());
    // Keeps the order of the table and carries over both entry points of the row, entry and fast.
    for (const OpRow& row : kMapperOps) out.push_back({std::string(row.name), row.entry, row.fast});
    return out;
  }();
  return decls;
}

}  // namespace

// Takes the shared map by value and moves it into the init_state closure, so the extension holds
// its own copy for as long as it lives.
script::js_runtime::Extension korvel_mapper_extension(SharedScriptMapper mapper) {
  script::js_runtime::Extension ext;
  ext.name = std::string(kKorvelMapperExtension);
  ext.ops = mapper_op_decls();
  ext.modules.push_back({std::string(kKorvelMapperEntry), std::string(korvel_mapper_module_js())});
  // Must be the same name as the module pushed just above, since it picks the entry module by
  // name.
  ext.entry_module = std::string(kKorvelMapperEntry);
  // The lambda is not mutable, so its captured mapper is const and each run copies it into a new
  // MapperState. Moving it out instead would leave nothing for a second run. The state has to be
  // in place before an op runs, since the bodies look it up through the isolate.
  ext.init_state = [mapper = std::move(mapper)](script::js_runtime::OpState& state) {
    state.put(MapperState(mapper));
  };
  return ext;
}

}  // namespace korvel::ops
