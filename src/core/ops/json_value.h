#pragma once

// JSON values as script values and back, for ops whose results are records.

#include <v8.h>

#include "base/json/json_fwd.h"

namespace korvel::ops {

// Objects keep their key order; integers at or above 2^53 become BigInts.
v8::Local<v8::Value> json_to_v8(v8::Isolate* isolate, const Json& value);

}  // namespace korvel::ops
