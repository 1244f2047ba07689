#pragma once

// Saved automation definitions as scripts hand them over and get them back:
// plain objects whose keys and values are exactly those of the automation
// files. Reading is lenient where the files are strict: undefined counts as
// absent, members that are not fields are ignored, and `enabled` and
// `prompt` are true only for the boolean true.

#include <optional>
#include <string>

#include <v8.h>

#include "core/config/alias_file.h"
#include "core/config/hotkey_file.h"
#include "core/config/trigger_file.h"

namespace korvel::ops {

// Each gives nothing once it has thrown: the TypeError naming what is wrong
// ("missing field `pattern`", ...), or the exception of a getter it ran.
std::optional<config::AliasDefinition> read_alias_definition(v8::Isolate* isolate, v8::Local<v8::Value> value);
std::optional<config::TriggerDefinition> read_trigger_definition(v8::Isolate* isolate, v8::Local<v8::Value> value);
std::optional<config::HotkeyDefinition> read_hotkey_definition(v8::Isolate* isolate, v8::Local<v8::Value> value);

// The definition in its file form; empty when it cannot be made.
v8::MaybeLocal<v8::Value> definition_object(v8::Isolate* isolate, const config::AliasDefinition& definition);
v8::MaybeLocal<v8::Value> definition_object(v8::Isolate* isolate, const config::TriggerDefinition& definition);
v8::MaybeLocal<v8::Value> definition_object(v8::Isolate* isolate, const config::HotkeyDefinition& definition);

}  // namespace korvel::ops
