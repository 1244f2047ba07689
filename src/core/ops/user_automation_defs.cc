/*
 * Reads alias, trigger and hotkey definitions from script objects and turns stored definitions
 * back into script objects. Each reader wraps the object in Members and pulls its fields through
 * typed getters that return false on failure. Unlike readers that catch, these leave the
 * JavaScript exception pending, so an empty result from a reader means the caller should return to
 * the script without running more of it. The way back goes through the config writers and JSON, so
 * scripts see the same form as the written file.
 */
#include "core/ops/user_automation_defs.h"

#include <fmt/format.h>

#include "core/ops/op_args.h"
#include "script/js_runtime/v8_text.h"

namespace korvel::ops {
namespace {

using script::js_runtime::throw_type_error;
using script::js_runtime::v8_text;

// The members of one definition object, each read once.
class Members {
 public:
  Members(v8::Isolate* isolate, v8::Local<v8::Object> object)
      : isolate_(isolate), context_(isolate->GetCurrentContext()), object_(object) {}

  // The member's value, undefined when absent; nothing when a getter threw.
  std::optional<v8::Local<v8::Value>> get(std::string_view name) {
    v8::Local<v8::Value> value;
    // No TryCatch here: an exception from a getter stays pending and reaches the script as it was
    // thrown. The callers therefore return false without calling fail(), which would throw a
    // second one.
    if (!object_->Get(context_, v8_text(isolate_, name).ToLocalChecked()).ToLocal(&value)) return std::nullopt;
    return value;
  }

  // A text member; null counts as absent where `nullable`.
  bool text(std::string_view name, std::optional<std::string>& out, bool nullable) {
    auto value = get(name);
    if (!value) return false;
    if ((*value)->IsUndefined() || (nullable && (*value)->IsNull())) return true;
    if (!(*value)->IsString()) return fail(fmt::format("invalid type for `{}`: expected a string", name));
    out = utf8(isolate_, value->As<v8::String>());
    return true;
  }

  // Undefined gives the missing-field error, while null gives the wrong-type error because text()
  // is called as not nullable. `out` is written only on success.
  bool required_text(std::string_view name, std::string& out) {
    std::optional<std::string> text_value;
    if (!text(name, text_value, false)) return false;
    if (!text_value) return fail(fmt::format("missing field `{}`", name));
    out = std::move(*text_value);
    return true;
  }

  // Leaves `out` unset when the member is absent, but sets it to an empty vector for an empty
  // array, so callers can tell the two apart.
  bool list(std::string_view name, std::optional<std::vector<std::string>>& out, bool nullable) {
    auto value = get(name);
    if (!value) return false;
    if ((*value)->IsUndefined() || (nullable && (*value)->IsNull())) return true;
    const std::string wrong = fmt::format("invalid type for `{}`: expected an array of strings", name);
    if (!(*value)->IsArray()) return fail(wrong);
    auto array = value->As<v8::Array>();
    // Collected locally so that a bad element halfway leaves `out` untouched. A hole in the array
    // reads as undefined and is refused like any other non-string.
    std::vector<std::string> texts;
    for (std::uint32_t i = 0; i < array->Length(); ++i) {
      v8::Local<v8::Value> element;
      if (!array->Get(context_, i).ToLocal(&element)) return false;
      if (!element->IsString()) return fail(wrong);
      texts.push_back(utf8(isolate_, element.As<v8::String>()));
    }
    out = std::move(texts);
    return true;
  }

  // An absent member keeps the language already in `out`, which is the definition's default. Null
  // is refused as a wrong type, and a name the parser does not know throws with the accepted
  // spellings.
  bool language(config::ScriptLang& out) {
    std::optional<std::string> text_value;
    if (!text("language", text_value, false)) return false;
    if (!text_value) return true;
    auto lang = config::parse_script_lang(*text_value);
    if (!lang) return fail(fmt::format("unknown variant `{}`, expected one of `Plaintext`, `JS`, `TS`", *text_value));
    out = *lang;
    return true;
  }

  // True only for the boolean true; absent keeps `out`.
  bool flag(std::string_view name, bool& out) {
    auto value = get(name);
    if (!value) return false;
    // No truthiness and no type error: 1, "true" and null all store false.
    if (!(*value)->IsUndefined()) out = (*value)->IsTrue();
    return true;
  }

 private:
  // Returns false so that a getter can throw and report failure in one return statement.
  bool fail(const std::string& message) {
    throw_type_error(isolate_, message);
    return false;
  }

  // Local handles, valid only while the caller's handle scope is open, so a Members must stay on
  // the stack of the call that made it.
  v8::Isolate* isolate_;
  v8::Local<v8::Context> context_;
  v8::Local<v8::Object> object_;
};

// Arrays and functions are objects too and pass this test; they then fail or succeed on the
// members they have.
std::optional<Members> members(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  if (!value->IsObject()) {
    throw_type_error(isolate, "invalid type: expected an automation definition object");
    return std::nullopt;
  }
  return Members(isolate, value.As<v8::Object>());
}

// The file form of one definition: the writer's text for a map that holds
// it alone, parsed, and the member under its name.
template <class Map>
v8::MaybeLocal<v8::Value> file_form(v8::Isolate* isolate, const typename Map::mapped_type& definition,
                                    Result<std::string> (*write)(const Map&)) {
  // The key "d" is only a placeholder: the writer needs a map, and the same key picks the single
  // entry out of the parsed object at the end.
  auto text = write(Map{{"d", definition}});
  if (!text) return {};
  v8::Local<v8::String> json;
  if (!v8_text(isolate, *text).ToLocal(&json)) return {};
  auto context = isolate->GetCurrentContext();
  v8::Local<v8::Value> parsed;
  if (!v8::JSON::Parse(context, json).ToLocal(&parsed) || !parsed->IsObject()) return {};
  return parsed.As<v8::Object>()->Get(context, v8_text(isolate, "d"));
}

}  // namespace

std::optional<config::AliasDefinition> read_alias_definition(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  auto m = members(isolate, value);
  if (!m) return std::nullopt;
  config::AliasDefinition def;
  // The || chain stops at the first failure, so no further getter runs while an exception is
  // pending. Its order is also the order in which a script's getters are called.
  if (!m->required_text("pattern", def.pattern) || !m->text("script", def.script, true) ||
      !m->text("package", def.package, true) || !m->flag("enabled", def.enabled) || !m->language(def.language)) {
    return std::nullopt;
  }
  return def;
}

std::optional<config::TriggerDefinition> read_trigger_definition(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  auto m = members(isolate, value);
  if (!m) return std::nullopt;
  // The helper holds the singular and plural pattern members separately, as the script gave them;
  // merge() then makes the definition from it. None of the members is required at this stage.
  config::TriggerHelper h;
  if (!m->text("pattern", h.pattern, true) || !m->list("patterns", h.patterns, true) ||
      !m->text("raw_pattern", h.raw_pattern, true) || !m->list("raw_patterns", h.raw_patterns, true) ||
      !m->text("anti_pattern", h.anti_pattern, true) || !m->list("anti_patterns", h.anti_patterns, true) ||
      !m->text("script", h.script, true) || !m->text("package", h.package, true) || !m->language(h.language) ||
      !m->flag("enabled", h.enabled) || !m->flag("prompt", h.prompt)) {
    return std::nullopt;
  }
  return std::move(h).merge();
}

std::optional<config::HotkeyDefinition> read_hotkey_definition(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  auto m = members(isolate, value);
  if (!m) return std::nullopt;
  config::HotkeyDefinition def;
  // Held as an optional because list() reports absence that way; when absent, the definition keeps
  // its own default modifiers. Null is refused here, unlike for the trigger's lists.
  std::optional<std::vector<std::string>> modifiers;
  if (!m->required_text("key", def.key) || !m->list("modifiers", modifiers, false) ||
      !m->text("script", def.script, true) || !m->text("package", def.package, true) ||
      !m->language(def.language) || !m->flag("enabled", def.enabled)) {
    return std::nullopt;
  }
  if (modifiers) def.modifiers = std::move(*modifiers);
  return def;
}

// The three overloads differ only in the map type and the matching writer, which must belong
// together for file_form to compile.
v8::MaybeLocal<v8::Value> definition_object(v8::Isolate* isolate, const config::AliasDefinition& definition) {
  return file_form<config::AliasMap>(isolate, definition, config::write_aliases);
}
v8::MaybeLocal<v8::Value> definition_object(v8::Isolate* isolate, const config::TriggerDefinition& definition) {
  return file_form<config::TriggerMap>(isolate, definition, config::write_triggers);
}
v8::MaybeLocal<v8::Value> definition_object(v8::Isolate* isolate, const config::HotkeyDefinition& definition) {
  return file_form<config::HotkeyMap>(isolate, definition, config::write_hotkeys);
}

}  // namespace korvel::ops
