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
#include <utility>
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
  void clear() {
    makers_.clear();
    bodies_.clear();
  }

  // An inline body that sets "matches" itself, so a firing enters the
  // engine once, not twice: its first line (the wrapper's, which positions
  // do not count) gains a block that makes the object from
  // `__korvel_matches(n)`, one value a call, and assigns it as `assign`
  // does, ahead of the unchanged `source`. The function is defined on the global object here,
  // once, before any script of the isolate runs; it hands out the captures
  // of the firing under way (see `Running`).
  bool install(v8::Isolate* isolate, v8::Local<v8::Context> context);
  // Body `index` (compiled from `source` as `name`) for this shape of
  // captures: made at its first use (past the shapes a body keeps, a form
  // for any shape); empty when the function is not installed or the body
  // does not compile again.
  v8::Local<v8::Script> body(v8::Isolate* isolate, std::size_t index, const std::string& source, const std::string& name,
                             const session::CaptureList* captures);
  // The captures `__korvel_matches()` hands out while a body made by
  // `body` runs; the earlier ones come back after it (a body's sends fire
  // other bodies).
  class Running {
   public:
    Running(MatchesObjects& objects, const session::CaptureList* captures)
        : objects_(objects), saved_(std::exchange(objects.running_, captures)) {}
    ~Running() { objects_.running_ = saved_; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

   private:
    MatchesObjects& objects_;
    const session::CaptureList* saved_;
  };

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

  struct Body {
    std::uint64_t shape = 0;
    std::vector<std::optional<std::string>> names;
    v8::Global<v8::Script> script;  // empty when it did not compile
  };
  struct Forms {
    std::vector<Body> shaped;
    v8::Global<v8::Script> any_shape;  // made when first needed; empty if it did not compile
    bool any_shape_tried = false;
  };
  static void hand_out(const v8::FunctionCallbackInfo<v8::Value>& info);

  std::unordered_map<std::uint64_t, Maker> makers_;
  bool installed_ = false;
  // By body: the shapes it was made for.
  std::vector<Forms> bodies_;
  const session::CaptureList* running_ = nullptr;
};

}  // namespace korvel::session_engine
