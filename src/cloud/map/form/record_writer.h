#pragma once

// The two sinks the forms write records to: JSON text (json::PrettyWriter,
// indented or compact) and script values (ScriptSink). Both take the same
// calls, so each record's writer is written once.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "base/json/pretty_writer.h"
#include "cloud/map/map_ids.h"
#include "cloud/map/script_value.h"
#include "cloud/map/utc_time.h"
#include "cloud/map/uuid_text.h"
#include "cloud/map/variants.h"

namespace korvel::map::form {

// Builds a script value from the writer calls. Integers become numbers
// while a script number holds them exactly (up to 2^53 - 1) and BigInts
// beyond.
class ScriptSink {
 public:
  void begin_object() { open(ScriptValue::object({})); }
  void end_object() { close(); }
  void begin_array() { open(ScriptValue::array({})); }
  void end_array() { close(); }
  void key(std::string_view name) { key_ = std::string(name); }
  void string(std::string_view text) { put(ScriptValue::string(std::string(text))); }
  void boolean(bool value) { put(ScriptValue::boolean(value)); }
  void null() { put(ScriptValue::null()); }
  void integer(std::int64_t value);
  void float32(float value) { put(ScriptValue::number(static_cast<double>(value))); }

  ScriptValue take() { return std::move(root_); }

 private:
  void open(ScriptValue container);
  void close();
  void put(ScriptValue value);

  ScriptValue root_;
  // The open containers, innermost last, with the key each is stored under.
  std::vector<std::pair<std::string, ScriptValue>> open_;
  std::string key_;
};

template <class Sink>
void write_uuid(Sink& out, const boost::uuids::uuid& id) {
  out.string(uuid_text(id));
}

template <class Sink>
void write_time(Sink& out, UtcTime time) {
  out.string(format_utc_time(time));
}

template <class Sink, class E>
void write_variant(Sink& out, E value) {
  out.string(variant_name(value));
}

// Writes `value` by `write`, or null when it is none.
template <class Sink, class T, class Write>
void write_or_null(Sink& out, const std::optional<T>& value, Write&& write) {
  if (value) {
    write(out, *value);
  } else {
    out.null();
  }
}

template <class Sink>
void write_text(Sink& out, const std::string& text) {
  out.string(text);
}

template <class Sink>
void write_integer(Sink& out, std::int64_t value) {
  out.integer(value);
}

template <class Sink>
void write_area_id(Sink& out, const AreaId& id) {
  write_uuid(out, id.value);
}

template <class Sink>
void write_atlas_id(Sink& out, const AtlasId& id) {
  write_uuid(out, id.value);
}

}  // namespace korvel::map::form
