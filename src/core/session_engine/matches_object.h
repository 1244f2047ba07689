#pragma once

// The `matches` object that a trigger's or alias's script sees: a new plain
// object with each capture's text under its position ("0", "1", ...) and a
// named capture under its name as well, every one an own data property.
//
// A firing makes one. Through the API that is a call per property; an object
// literal in the isolate's own code defines the same data properties (a
// setter a script put on Object.prototype is never run, a name such as
// "__proto__" is a property like any other) in one call, so each shape of
// captures (their count and names) gets such a function once, and later
// firings of that shape call it.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <v8.h>

#include "core/session/match_capture.h"

namespace korvel::session_engine {

class MatchesObjects {
 public:
  // Every call is made with the isolate and its context entered.
  v8::Local<v8::Object> make(v8::Isolate* isolate, v8::Local<v8::Context> context,
                             const session::CaptureList* captures);
  // Makes the object and assigns it to the global object's "matches", as an
  // ordinary assignment would.
  void assign(v8::Isolate* isolate, v8::Local<v8::Context> context, const session::CaptureList* captures);

  // Dropped with the isolate's other handles, before the isolate goes.
  void clear() { makers_.clear(); }

 private:
  struct Maker {
    bool assigns = false;
    std::vector<std::optional<std::string>> names;  // one a capture
    v8::Global<v8::Function> function;
    std::vector<v8::Global<v8::String>> keys;  // the names passed in as computed keys
  };

  // The shape's function, made at its first use; nothing when it cannot be
  // made, or when it is a shape beyond the ones kept.
  Maker* maker(v8::Isolate* isolate, v8::Local<v8::Context> context, const session::CaptureList& captures,
               bool assigns);
  bool call(v8::Isolate* isolate, v8::Local<v8::Context> context, const session::CaptureList* captures,
            bool assigns, v8::Local<v8::Value>* result);

  std::unordered_map<std::uint64_t, Maker> makers_;
};

}  // namespace korvel::session_engine
