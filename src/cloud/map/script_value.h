#pragma once

// A script's value as plain data: what the script engine's side hands the
// map model to read (an area to import) and builds its objects from (an
// area exported). The layer that holds the engine converts between its
// values and these, and nothing here knows the engine.
//
// The converter's duties, which the readers rely on: an Object lists the
// object's own enumerable properties with text names, in property order,
// and after them any inherited properties of the same kind that the own
// ones do not shadow (getters already called); a String object arrives as
// a String; a typed array or ArrayBuffer as Bytes; a BigInt as its decimal
// digits.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::map {

struct ScriptProperty;

class ScriptValue {
 public:
  enum class Kind : std::uint8_t { Undefined, Null, Boolean, Number, BigInt, String, Bytes, Array, Object, Map };

  ScriptValue() = default;
  static ScriptValue undefined() { return ScriptValue(Kind::Undefined); }
  static ScriptValue null() { return ScriptValue(Kind::Null); }
  static ScriptValue boolean(bool value);
  static ScriptValue number(double value);
  // `decimal`: an optional minus sign and digits.
  static ScriptValue bigint(std::string decimal);
  static ScriptValue string(std::string text);
  static ScriptValue bytes(std::string data);
  static ScriptValue array(std::vector<ScriptValue> elements);
  static ScriptValue object(std::vector<ScriptProperty> properties);
  // A script Map's entries, in order, with text keys.
  static ScriptValue map(std::vector<ScriptProperty> entries);

  Kind kind() const { return kind_; }
  bool as_boolean() const { return boolean_; }
  double as_number() const { return number_; }
  // The text of a String, the bytes of Bytes, the digits of a BigInt.
  const std::string& text() const { return text_; }
  const std::vector<ScriptValue>& elements() const { return elements_; }
  // An Object's properties or a Map's entries.
  const std::vector<ScriptProperty>& properties() const { return properties_; }

  // The value of an Object's property, own or inherited, or nullptr when it
  // has none of that name. Undefined counts as none: a script writes
  // `{title: undefined}` to leave a field out.
  const ScriptValue* find(std::string_view key) const;

  // Building an Object or an Array in place (the writers' side).
  void push_property(std::string key, ScriptValue value);
  void push_element(ScriptValue value);

  friend bool operator==(const ScriptValue&, const ScriptValue&);

 private:
  explicit ScriptValue(Kind kind) : kind_(kind) {}

  Kind kind_ = Kind::Undefined;
  bool boolean_ = false;
  double number_ = 0.0;
  std::string text_;
  std::vector<ScriptValue> elements_;
  std::vector<ScriptProperty> properties_;
};

struct ScriptProperty {
  std::string key;
  ScriptValue value;
  // Found on the prototype chain, not on the object itself: record fields
  // are looked up there too, but a whole document only reads own properties.
  bool inherited = false;

  friend bool operator==(const ScriptProperty&, const ScriptProperty&) = default;
};

}  // namespace korvel::map
