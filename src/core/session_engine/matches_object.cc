#include "core/session_engine/matches_object.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <boost/container/small_vector.hpp>
#include <fmt/format.h>

#include "base/ascii.h"
#include "script/js_runtime/v8_text.h"

namespace korvel::session_engine {

namespace {

// Shapes come from the patterns of the session's triggers and aliases; past
// this many, the rare further ones are made through the API.
constexpr std::size_t kMostShapes = 256;
// A body fired with more shapes than this (a trigger of many patterns)
// takes the further ones in a form for any shape, which makes the object
// in one more call.
constexpr std::size_t kShapesPerBody = 8;
constexpr std::string_view kHandOut = "__korvel_matches";

std::uint64_t shape_hash(const session::CaptureList& captures, bool assigns) {
  std::uint64_t h = 14695981039346656037ULL;
  const auto mix = [&h](std::uint64_t v) {
    h ^= v;
    h *= 1099511628211ULL;
  };
  mix(assigns ? 1 : 2);
  mix(captures.size());
  for (const auto& capture : captures) {
    if (!capture.name) {
      mix(0x100);
      continue;
    }
    mix(0x200 + capture.name->size());
    for (const unsigned char c : *capture.name) mix(c);
  }
  return h;
}

// Whether `names` are the names of `captures`, one a capture: a shape the
// hash does not tell from another.
bool same_names(const std::vector<std::optional<std::string>>& names, const session::CaptureList& captures) {
  if (names.size() != captures.size()) return false;
  for (std::size_t i = 0; i < captures.size(); ++i) {
    if (names[i] != captures[i].name) return false;
  }
  return true;
}

// A name that can stand in the code as a plain key: letters, digits, "_"
// and "$", not starting with a digit, and not "__proto__" (which a plain key
// would take as the prototype).
bool plain_key(const std::string& name) {
  if (name.empty() || name == "__proto__" || (name[0] >= '0' && name[0] <= '9')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
  });
}

// For captures "x" and "y" (named "who"), assigned:
//   (function (g, v0, v1) { g.matches = {0: v0, 1: v1, who: v1}; })
// A name that is no plain key is passed in, never written into the code, as
// a computed key ([k1]: v1), which defines a data property even for
// "__proto__". Plain keys keep the literal's shape fixed, so making the
// object needs no call into the runtime per key (events deliver every time
// with the names "event" and "payload").
std::string maker_code(const session::CaptureList& captures, bool assigns) {
  std::string params = assigns ? "g" : "";
  std::string named_params;
  std::string fields;
  for (std::size_t i = 0; i < captures.size(); ++i) {
    fmt::format_to(std::back_inserter(params), "{}v{}", params.empty() ? "" : ", ", i);
    fmt::format_to(std::back_inserter(fields), "{}{}: v{}", fields.empty() ? "" : ", ", i, i);
    if (captures[i].name && plain_key(*captures[i].name)) {
      fmt::format_to(std::back_inserter(fields), ", {}: v{}", *captures[i].name, i);
    } else if (captures[i].name) {
      fmt::format_to(std::back_inserter(named_params), ", k{}", i);
      fmt::format_to(std::back_inserter(fields), ", [k{}]: v{}", i, i);
    }
  }
  const std::string object = "{" + fields + "}";
  return fmt::format("(function ({}{}) {{ {}; }})", params, named_params,
                     assigns ? "g.matches = " + object : "return " + object);
}

// The block a body's first line starts with, for captures "x" and "y"
// (named "who"):
//   { const h = __korvel_matches, c0 = h(0), c1 = h(1);
//     try { void (this.matches = {0: c0, 1: c1, who: c1}); } catch {} }
// (on one line). The values are taken one a call, by position, then the
// names that are no plain key, in order, for computed keys: a call that
// hands out one string costs less than an array made to carry them all.
// `this` at a script's top level is the global object, whatever the
// script declared; `void` leaves the script's completion value as the
// body's own, and a setter that refuses or throws ends the assignment only,
// as `assign` does.
std::string body_prologue(const session::CaptureList& captures) {
  std::string values;
  std::string fields;
  std::size_t next_key = captures.size();
  for (std::size_t i = 0; i < captures.size(); ++i) {
    fmt::format_to(std::back_inserter(values), ", c{} = h({})", i, i);
    fmt::format_to(std::back_inserter(fields), "{}{}: c{}", fields.empty() ? "" : ", ", i, i);
    if (captures[i].name && plain_key(*captures[i].name)) {
      fmt::format_to(std::back_inserter(fields), ", {}: c{}", *captures[i].name, i);
    } else if (captures[i].name) {
      fmt::format_to(std::back_inserter(values), ", c{} = h({})", next_key, next_key);
      fmt::format_to(std::back_inserter(fields), ", [c{}]: c{}", next_key, i);
      ++next_key;
    }
  }
  return fmt::format("{{ const h = {}{}; try {{ void (this.matches = {{{}}}); }} catch {{}} }} ", kHandOut, values,
                     fields);
}

// For shapes past those a body keeps: the object is made whole by the
// function (see `make`), and assigned here all the same.
std::string any_shape_prologue() {
  return fmt::format("{{ const m = {}(true); try {{ void (this.matches = m); }} catch {{}} }} ", kHandOut);
}

template <class T>
void ignore(v8::Maybe<T>) {}  // a define that fails leaves nothing to undo

// Decodes well-formed UTF-8 `bytes[from, size)` into UTF-16 at `out`,
// which has room for a unit a byte (no UTF-8 text takes more); the units
// written, or nothing at the first ill-formed sequence, which the engine's
// own decoder then replaces as it does. Each length of sequence is checked
// on its own: game text is runs of ASCII, or of two-byte (Cyrillic, Greek)
// or three-byte (CJK) letters.
std::optional<std::size_t> decode_utf8(const std::uint8_t* bytes, std::size_t from, std::size_t size,
                                       std::uint16_t* out) {
  std::uint16_t* const start = out;
  std::size_t i = from;
  const auto follows = [](std::uint8_t c) { return (c & 0xC0) == 0x80; };
  while (i < size) {
    const std::uint8_t b = bytes[i];
    if (b < 0x80) {
      *out++ = b;
      ++i;
    } else if (b < 0xE0) {
      // 0xC0 and 0xC1 begin only overlong forms; below them, continuations.
      if (b < 0xC2 || size - i < 2 || !follows(bytes[i + 1])) return std::nullopt;
      *out++ = static_cast<std::uint16_t>(((b & 0x1Fu) << 6) | (bytes[i + 1] & 0x3Fu));
      i += 2;
    } else if (b < 0xF0) {
      if (size - i < 3 || !follows(bytes[i + 1]) || !follows(bytes[i + 2])) return std::nullopt;
      const std::uint32_t cp = ((b & 0x0Fu) << 12) | ((bytes[i + 1] & 0x3Fu) << 6) | (bytes[i + 2] & 0x3Fu);
      // Overlong forms and surrogates are ill-formed.
      if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
      *out++ = static_cast<std::uint16_t>(cp);
      i += 3;
    } else {
      if (b > 0xF4 || size - i < 4 || !follows(bytes[i + 1]) || !follows(bytes[i + 2]) || !follows(bytes[i + 3])) {
        return std::nullopt;
      }
      std::uint32_t cp = ((b & 0x07u) << 18) | ((bytes[i + 1] & 0x3Fu) << 12) | ((bytes[i + 2] & 0x3Fu) << 6) |
                         (bytes[i + 3] & 0x3Fu);
      // Overlong forms and values past U+10FFFF are ill-formed.
      if (cp < 0x10000 || cp > 0x10FFFF) return std::nullopt;
      cp -= 0x10000;
      *out++ = static_cast<std::uint16_t>(0xD800 + (cp >> 10));
      *out++ = static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF));
      i += 4;
    }
  }
  return static_cast<std::size_t>(out - start);
}

// A capture's script string. Game text is mostly ASCII: one scan says so
// and the bytes are copied as they are; other well-formed text is decoded
// here in one pass (the engine's UTF-8 decoder makes two), and ill-formed
// text goes to the engine's decoder, whose replacements the script sees.
v8::Local<v8::Value> capture_string(v8::Isolate* isolate, std::string_view text) {
  if (text.size() > static_cast<std::size_t>(v8::String::kMaxLength)) return v8::Undefined(isolate);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t ascii = ascii_prefix(text);
  v8::Local<v8::String> out;
  if (ascii == text.size()) {
    if (v8::String::NewFromOneByte(isolate, bytes, v8::NewStringType::kNormal, static_cast<int>(text.size()))
            .ToLocal(&out)) {
      return out;
    }
    return v8::Undefined(isolate);
  }
  boost::container::small_vector<std::uint16_t, 256> units;
  units.resize(text.size(), boost::container::default_init);
  std::copy(bytes, bytes + ascii, units.data());
  if (const auto decoded = decode_utf8(bytes, ascii, text.size(), units.data() + ascii)) {
    const auto length = static_cast<int>(ascii + *decoded);
    if (v8::String::NewFromTwoByte(isolate, units.data(), v8::NewStringType::kNormal, length).ToLocal(&out)) {
      return out;
    }
    return v8::Undefined(isolate);
  }
  if (script::js_runtime::v8_text(isolate, text).ToLocal(&out)) return out;
  return v8::Undefined(isolate);
}

v8::Local<v8::Object> object_through_api(v8::Isolate* isolate, v8::Local<v8::Context> context,
                                         const session::CaptureList* captures) {
  auto object = v8::Object::New(isolate);
  if (captures == nullptr) return object;
  std::uint32_t k = 0;
  for (const auto& capture : *captures) {
    const auto v = capture_string(isolate, capture.text.view());
    ignore(object->CreateDataProperty(context, k++, v));
    if (capture.name) {
      v8::Local<v8::String> key;
      if (script::js_runtime::v8_text(isolate, *capture.name).ToLocal(&key)) {
        ignore(object->CreateDataProperty(context, key, v));
      }
    }
  }
  return object;
}

}  // namespace

bool MatchesObjects::install(v8::Isolate* isolate, v8::Local<v8::Context> context) {
  v8::TryCatch try_catch(isolate);
  v8::Local<v8::Function> function;
  v8::Local<v8::String> key;
  if (!v8::Function::New(context, &MatchesObjects::hand_out, v8::External::New(isolate, this), 0,
                         v8::ConstructorBehavior::kThrow)
           .ToLocal(&function) ||
      !script::js_runtime::v8_text(isolate, kHandOut).ToLocal(&key)) {
    return false;
  }
  const auto attributes = static_cast<v8::PropertyAttribute>(v8::ReadOnly | v8::DontEnum | v8::DontDelete);
  installed_ = context->Global()->DefineOwnProperty(context, key, function, attributes).FromMaybe(false);
  return installed_;
}

void MatchesObjects::hand_out(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* isolate = info.GetIsolate();
  auto* self = static_cast<MatchesObjects*>(info.Data().As<v8::External>()->Value());
  if (info.Length() > 0 && info[0]->IsTrue()) {
    info.GetReturnValue().Set(self->make(isolate, isolate->GetCurrentContext(), self->running_));
    return;
  }
  // Value `n` of the firing: a capture's text by its position, then the
  // names that are no plain key (see `body_prologue`).
  const session::CaptureList* captures = self->running_;
  if (captures == nullptr || info.Length() == 0 || !info[0]->IsUint32()) return;
  std::size_t n = info[0].As<v8::Uint32>()->Value();
  if (n < captures->size()) {
    info.GetReturnValue().Set(capture_string(isolate, (*captures)[n].text.view()));
    return;
  }
  n -= captures->size();
  for (const auto& capture : *captures) {
    if (!capture.name || plain_key(*capture.name) || n-- > 0) continue;
    v8::Local<v8::String> key;
    if (script::js_runtime::v8_text(isolate, *capture.name).ToLocal(&key)) info.GetReturnValue().Set(key);
    return;
  }
}

v8::Local<v8::Script> MatchesObjects::body(v8::Isolate* isolate, std::size_t index, const std::string& source,
                                           const std::string& name, const session::CaptureList* captures) {
  if (!installed_) return {};
  static const session::CaptureList kNone;
  const session::CaptureList& list = captures != nullptr ? *captures : kNone;
  const std::uint64_t shape = shape_hash(list, true);
  if (bodies_.size() <= index) bodies_.resize(index + 1);
  Forms& forms = bodies_[index];
  const auto compile = [&](std::string_view prologue) {
    v8::Global<v8::Script> made;
    v8::TryCatch try_catch(isolate);
    v8::Local<v8::String> code;
    v8::Local<v8::UnboundScript> unbound;
    if (!script::js_runtime::v8_text(isolate, std::string(prologue) + source).ToLocal(&code)) return made;
    // As the body itself was compiled: its wrapper's line is not counted.
    v8::ScriptOrigin origin(isolate, script::js_runtime::v8_text_or_empty(isolate, name), -1);
    v8::ScriptCompiler::Source compile_source(code, origin);
    if (v8::ScriptCompiler::CompileUnboundScript(isolate, &compile_source).ToLocal(&unbound)) {
      made.Reset(isolate, unbound->BindToCurrentContext());
    }
    return made;
  };
  const auto any_shape = [&] {
    if (!forms.any_shape_tried) {
      forms.any_shape = compile(any_shape_prologue());
      forms.any_shape_tried = true;
    }
    return forms.any_shape.Get(isolate);
  };
  for (const Body& body : forms.shaped) {
    if (body.shape != shape) continue;
    if (!same_names(body.names, list)) return any_shape();  // another shape with the same hash
    return body.script.Get(isolate);
  }
  if (forms.shaped.size() >= kShapesPerBody) return any_shape();
  Body body;
  body.shape = shape;
  for (const auto& capture : list) body.names.push_back(capture.name);
  body.script = compile(body_prologue(list));
  forms.shaped.push_back(std::move(body));
  return forms.shaped.back().script.Get(isolate);
}

MatchesObjects::Maker* MatchesObjects::maker(v8::Isolate* isolate, v8::Local<v8::Context> context,
                                             const session::CaptureList& captures, bool assigns) {
  const auto hash = shape_hash(captures, assigns);
  if (auto it = makers_.find(hash); it != makers_.end()) {
    Maker& found = it->second;
    // Another shape with the same hash.
    if (found.assigns != assigns || !same_names(found.names, captures)) return nullptr;
    return &found;
  }
  if (makers_.size() >= kMostShapes) return nullptr;
  const std::string code = maker_code(captures, assigns);
  v8::TryCatch try_catch(isolate);
  v8::Local<v8::String> source;
  v8::Local<v8::Script> script;
  v8::Local<v8::Value> function;
  if (!script::js_runtime::v8_text(isolate, code).ToLocal(&source) ||
      !v8::Script::Compile(context, source).ToLocal(&script) || !script->Run(context).ToLocal(&function) ||
      !function->IsFunction()) {
    return nullptr;
  }
  Maker made;
  made.assigns = assigns;
  made.function.Reset(isolate, function.As<v8::Function>());
  for (const auto& capture : captures) {
    made.names.push_back(capture.name);
    if (!capture.name || plain_key(*capture.name)) continue;
    v8::Local<v8::String> key;
    if (!script::js_runtime::v8_text(isolate, *capture.name).ToLocal(&key)) {
      return nullptr;
    }
    made.keys.emplace_back(isolate, key);
  }
  return &makers_.emplace(hash, std::move(made)).first->second;
}

bool MatchesObjects::call(v8::Isolate* isolate, v8::Local<v8::Context> context,
                          const session::CaptureList* captures, bool assigns, v8::Local<v8::Value>* result) {
  static const session::CaptureList kNone;
  const session::CaptureList& list = captures != nullptr ? *captures : kNone;
  Maker* found = maker(isolate, context, list, assigns);
  if (found == nullptr) return false;
  boost::container::small_vector<v8::Local<v8::Value>, 8> args;
  if (assigns) args.push_back(context->Global());
  for (const auto& capture : list) args.push_back(capture_string(isolate, capture.text.view()));
  for (const auto& key : found->keys) args.push_back(key.Get(isolate));
  v8::TryCatch try_catch(isolate);
  // An assignment that a script's setter refused or threw from is done with,
  // as it would be in the script; only a literal that could not be made
  // (the isolate ending, the stack exhausted) is left to the caller.
  const bool made = found->function.Get(isolate)
                        ->Call(context, v8::Undefined(isolate), static_cast<int>(args.size()), args.data())
                        .ToLocal(result);
  return made || assigns;
}

v8::Local<v8::Object> MatchesObjects::make(v8::Isolate* isolate, v8::Local<v8::Context> context,
                                           const session::CaptureList* captures) {
  v8::Local<v8::Value> object;
  if (call(isolate, context, captures, false, &object) && object->IsObject()) return object.As<v8::Object>();
  return object_through_api(isolate, context, captures);
}

void MatchesObjects::assign(v8::Isolate* isolate, v8::Local<v8::Context> context,
                            const session::CaptureList* captures) {
  v8::Local<v8::Value> ignored;
  if (call(isolate, context, captures, true, &ignored)) return;
  ignore(context->Global()->Set(context, script::js_runtime::v8_text(isolate, "matches"),
                               object_through_api(isolate, context, captures)));
}

}  // namespace korvel::session_engine
