/*
 * Reads a script's split spec into a PaneSpec, field by field, and stops at the first field that
 * fails; Record throws the returned text as a TypeError. Only types are checked here: an unknown
 * title bar word or a negative size passes and is dealt with by pane_split.
 */
#include "core/ops/pane_split_args.h"

#include <fmt/format.h>

#include "core/ops/op_args.h"
#include "script/js_runtime/v8_text.h"

namespace korvel::ops {

std::expected<PaneSpec, std::string> read_pane_spec(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  if (!value->IsObject()) return std::unexpected(std::string("invalid type: expected struct PaneSpecJs"));
  auto object = value.As<v8::Object>();
  auto context = isolate->GetCurrentContext();
  auto get = [&](std::string_view key) -> std::optional<v8::Local<v8::Value>> {
    // Catches what a script getter throws, so the caller's message for the field is thrown in its
    // place.
    v8::TryCatch caught(isolate);
    v8::Local<v8::Value> v;
    if (!object->Get(context, script::js_runtime::v8_text_or_empty(isolate, key)).ToLocal(&v)) return std::nullopt;
    return v;
  };
  PaneSpec spec;
  for (auto [key, slot] : {std::pair{"width", &spec.width}, std::pair{"height", &spec.height}}) {
    auto v = get(key);
    if (!v) return std::unexpected(fmt::format("invalid value for field `{}`", key));
    if ((*v)->IsNullOrUndefined()) continue;
    if (!(*v)->IsNumber()) return std::unexpected(fmt::format("invalid type for field `{}`: expected f64", key));
    *slot = v->As<v8::Number>()->Value();
  }
  auto name = get("name");
  // A throwing getter and undefined both count as missing, while null goes on to the type error
  // below.
  if (!name || (*name)->IsUndefined()) return std::unexpected(std::string("missing field `name`"));
  if (!(*name)->IsString()) return std::unexpected(std::string("invalid type for field `name`: expected a string"));
  spec.name = utf8(isolate, name->As<v8::String>());
  auto title_bar = get("titleBar");
  if (!title_bar) return std::unexpected(std::string("invalid value for field `titleBar`"));
  if (!(*title_bar)->IsNullOrUndefined()) {
    if (!(*title_bar)->IsString()) {
      return std::unexpected(std::string("invalid type for field `titleBar`: expected a string"));
    }
    spec.title_bar = utf8(isolate, title_bar->As<v8::String>());
  }
  auto terminal = get("terminal");
  if (!terminal) return std::unexpected(std::string("invalid value for field `terminal`"));
  // Any value but `true` reads as false here, even 1, and so asks pane_split for widgets.
  if (!(*terminal)->IsNullOrUndefined()) spec.terminal = (*terminal)->IsTrue();
  return spec;
}

}  // namespace korvel::ops
