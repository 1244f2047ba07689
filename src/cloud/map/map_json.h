#pragma once

// Reading and writing the map records in their JSON and script forms.
//
// R is one of Area, AreaAccess, Exit, Label, Shape, Property,
// LinkedAreaInfo, RoomWithDetails, AreaWithDetails (the whole-area
// document) and Atlas; Room is only read. The same rules hold for every input:
// keys compared exactly, unknown keys ignored, a missing required key
// named in "missing field `{}`", a value of the wrong kind in "invalid type:
// {}, expected {}", a repeated key in "duplicate field `{}`" (only JSON text
// can repeat one: a parsed value kept the last). Errors from text end with
// " at line L column C". A record read fails whole; nothing partial is kept.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/json_fwd.h"
#include "cloud/map/area_document.h"
#include "cloud/map/atlas.h"
#include "cloud/map/script_value.h"

namespace korvel::json {
struct TextSpan;
}  // namespace korvel::json

namespace korvel::map {

// Local map files are indented (two spaces a level), area cache files and
// request bodies compact.
enum class JsonLayout { Pretty, Compact };

// What a whole-area document read from text may hold in memory, as its
// readers count it: this many times its text, and kAreaCostFloor more for
// the small ones. A larger one is refused while it is read, with an error
// that names the limit, so one area cannot hold the session's memory.
inline constexpr std::uint64_t kAreaCostPerTextByte = 6;
inline constexpr std::uint64_t kAreaCostFloor = 64ull << 20;

// One JSON value with nothing but white space around it.
template <class R>
[[nodiscard]] Result<R> read_json_text(std::string_view text);

// A whole-area document from text whose records may hold at most
// `allowance` bytes; read_json_text gives it the limit above.
[[nodiscard]] Result<AreaWithDetails> read_area_text(std::string_view text, std::uint64_t allowance);

// As read_json_text<AreaWithDetails>, also giving where each of the rooms
// stands in `text`, in the order of the document's rooms.
[[nodiscard]] Result<AreaWithDetails> read_placed_area_text(std::string_view text,
                                                            std::vector<json::TextSpan>& room_spans);

// As write_json, also giving where each of the document's rooms stands in
// the text, in the order of its rooms.
[[nodiscard]] Result<std::string> write_placed_area_json(const AreaWithDetails& area, JsonLayout layout,
                                                         std::vector<json::TextSpan>& room_spans);

// An already parsed value (a cloud answer's "data" member).
template <class R>
[[nodiscard]] Result<R> read_json_value(const Json& value);

// A value a script handed over (an area to import).
template <class R>
[[nodiscard]] Result<R> read_script_value(const ScriptValue& value);

// Keys in declaration order. Fails only for what JSON cannot hold and the
// readers would refuse: a float that is not finite, a text that is not UTF-8.
template <class R>
[[nodiscard]] Result<std::string> write_json(const R& record, JsonLayout layout);

// The script object form: the same keys, order and omissions as JSON.
template <class R>
ScriptValue write_script_value(const R& record);

}  // namespace korvel::map
