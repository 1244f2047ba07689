/*
 * Builds and searches tagged values in which the kind tells which one storage field counts. Each
 * factory sets the kind and fills that field, leaving the others at their defaults, and equality
 * relies on this.
 */
#include "cloud/map/script_value.h"

#include <utility>

namespace korvel::map {

ScriptValue ScriptValue::boolean(bool value) {
  ScriptValue v(Kind::Boolean);
  v.boolean_ = value;
  return v;
}

ScriptValue ScriptValue::number(double value) {
  ScriptValue v(Kind::Number);
  v.number_ = value;
  return v;
}

ScriptValue ScriptValue::bigint(std::string decimal) {
  ScriptValue v(Kind::BigInt);
  v.text_ = std::move(decimal);
  return v;
}

ScriptValue ScriptValue::string(std::string text) {
  ScriptValue v(Kind::String);
  v.text_ = std::move(text);
  return v;
}

ScriptValue ScriptValue::bytes(std::string data) {
  ScriptValue v(Kind::Bytes);
  v.text_ = std::move(data);
  return v;
}

ScriptValue ScriptValue::array(std::vector<ScriptValue> elements) {
  ScriptValue v(Kind::Array);
  v.elements_ = std::move(elements);
  return v;
}

ScriptValue ScriptValue::object(std::vector<ScriptProperty> properties) {
  ScriptValue v(Kind::Object);
  v.properties_ = std::move(properties);
  return v;
}

ScriptValue ScriptValue::map(std::vector<ScriptProperty> entries) {
  ScriptValue v(Kind::Map);
  v.properties_ = std::move(entries);
  return v;
}

// The first match ends the search, so an own property set to undefined hides an inherited one
// listed after it. A Map gives nullptr even when it has the key. The pointer leads into
// properties_, and a later push_property may invalidate it.
const ScriptValue* ScriptValue::find(std::string_view key) const {
  if (kind_ != Kind::Object) return nullptr;
  for (const ScriptProperty& p : properties_) {
    if (p.key == key) return p.value.kind() == Kind::Undefined ? nullptr : &p.value;
  }
  return nullptr;
}

// Checks neither the kind nor repeats; of two equal keys, find sees the first.
void ScriptValue::push_property(std::string key, ScriptValue value) {
  properties_.push_back(ScriptProperty{std::move(key), std::move(value), false});
}

void ScriptValue::push_element(ScriptValue value) { elements_.push_back(std::move(value)); }

// Order counts in objects and maps, and a NaN number is unequal even to itself.
bool operator==(const ScriptValue& a, const ScriptValue& b) {
  return a.kind_ == b.kind_ && a.boolean_ == b.boolean_ && a.number_ == b.number_ && a.text_ == b.text_ &&
         a.elements_ == b.elements_ && a.properties_ == b.properties_;
}

}  // namespace korvel::map
