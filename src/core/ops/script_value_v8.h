#pragma once

// Script values as plain data (map::ScriptValue) and back, for the records
// the map model reads and writes whole: an area exported and imported.

#include <optional>

#include <v8.h>

#include "cloud/map/script_value.h"

namespace korvel::ops {

// Nothing once it has thrown: a getter's exception, or a TypeError for a
// value nested past what any map record needs.
std::optional<map::ScriptValue> to_script_value(v8::Isolate* isolate, v8::Local<v8::Value> value);

v8::Local<v8::Value> from_script_value(v8::Isolate* isolate, const map::ScriptValue& value);

}  // namespace korvel::ops
