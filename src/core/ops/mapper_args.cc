/*
 * Converts JavaScript values into the argument types of the map model, and UUIDs into JavaScript
 * pairs. A converter that comes back empty has left a JavaScript exception pending, so its caller
 * has to return without running more script. The record readers ask a Keys object for their fields
 * in a fixed order and use the results only after its finish() returned true. Keys remembers the
 * first failure, which turns the reads after it into no-ops. Key names, enumeration names and the
 * names used for id pairs are made on first use and kept in the isolate's op state.
 */
#include "core/ops/mapper_args.h"

#include <cmath>
#include <limits>
#include <vector>

#include <boost/uuid/uuid_io.hpp>
#include <fmt/format.h>

#include "cloud/map/form/value_reading.h"
#include "cloud/map/variants.h"
#include "core/ops/op_args.h"
#include "script/js_runtime/extension.h"
#include "script/js_runtime/v8_text.h"

namespace korvel::ops {
namespace {

using script::js_runtime::throw_type_error;

// Names a value's type for error messages. Functions and arrays are objects too, so they are
// tested before the fallback. A String wrapper counts as a string, while a Number wrapper comes
// out as an object.
std::string kind_of(v8::Local<v8::Value> v) {
  if (v->IsUndefined()) return "undefined";
  if (v->IsNull()) return "null";
  if (v->IsBoolean()) return "boolean";
  if (v->IsNumber()) return "number";
  if (v->IsBigInt()) return "bigint";
  if (v->IsString() || v->IsStringObject()) return "string";
  if (v->IsSymbol()) return "symbol";
  if (v->IsFunction()) return "function";
  if (v->IsArray()) return "array";
  return "object";
}

// Throws into the isolate and then returns normally, so the caller still has to stop by itself. A
// string given for a width reads as: invalid type: string, expected a number.
void invalid_type(v8::Isolate* isolate, v8::Local<v8::Value> v, std::string_view expected) {
  throw_type_error(isolate, fmt::format("invalid type: {}, expected {}", kind_of(v), expected));
}

// A number or BigInt as the map model reads one from a script: one that no
// finite f32 holds (NaN, an infinity, past the float's range) is refused
// with the model's own error, so what the storage could never write again
// never reaches it.
std::optional<float> finite_f32(v8::Isolate* isolate, v8::Local<v8::Value> v) {
  map::ScriptValue value = map::ScriptValue::number(0);
  if (v->IsBigInt()) {
    v8::Local<v8::String> digits;
    // A BigInt is handed over as its decimal digits, so no precision is lost before the model
    // reads it.
    if (!v->ToString(isolate->GetCurrentContext()).ToLocal(&digits)) return std::nullopt;
    value = map::ScriptValue::bigint(utf8(isolate, digits));
  } else {
    // The cast is unchecked: callers test for a number or a BigInt first, so whatever is not a
    // BigInt here is a number.
    value = map::ScriptValue::number(v.As<v8::Number>()->Value());
  }
  auto read = map::form::read_f32(value);
  if (!read) {
    throw_type_error(isolate, read.error().message());
    return std::nullopt;
  }
  return *read;
}

// Truncated toward zero and held inside the type's range; NaN gives 0.
std::int32_t saturate_i32(double d) {
  // NaN has to go first. Comparisons with it are false, so it would pass both limits and reach the
  // cast, which is undefined for it.
  if (std::isnan(d)) return 0;
  d = std::trunc(d);
  // The limits are compared as doubles, which hold both exactly, because casting a double outside
  // the range is undefined. So -2.7 gives -2 and 3e9 gives 2147483647.
  if (d <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (d >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(d);
}

// The unsigned counterpart for id halves: NaN and negative numbers give 0, and 5.9 gives 5.
std::uint64_t clamp_u64(double d) {
  if (std::isnan(d) || d <= 0) return 0;
  d = std::trunc(d);
  // The literal has no exact double and rounds up to 2^64, the first value that no longer fits, so
  // >= stops it before the cast.
  if (d >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(d);
}

// A number can hold a half exactly up to 2^53; a BigInt carries the larger ones and is read by its
// low 64 bits. Other types throw, strings of digits included.
std::optional<std::uint64_t> id_half(v8::Isolate* isolate, v8::Local<v8::Value> v) {
  if (v->IsNumber()) return clamp_u64(v.As<v8::Number>()->Value());
  if (v->IsBigInt()) return v.As<v8::BigInt>()->Uint64Value();
  throw_type_error(isolate, fmt::format("expected integer, got {}", kind_of(v)));
  return std::nullopt;
}

// The record keys an isolate has looked up, interned once: making the
// interned string again costs a hash and a string-table probe per key.
// Known by the literal's address, which is stable for the program's life.
// A reader asks for its keys in the same order every time, so each entry
// remembers the one asked for after it, and a read finds its key at once.
class KeyNames {
 public:
  // Stands for no entry, both before a reader's first key and for an entry whose successor is not
  // known yet.
  static constexpr std::uint32_t kNone = 0xffffffff;

  static KeyNames& of(v8::Isolate* isolate) {
    auto& state = script::js_runtime::op_state(isolate);
    if (KeyNames* names = state.try_get<KeyNames>()) return *names;
    state.put(KeyNames{});
    // Looked up again after put, so the reference is to the stored table and not to the temporary.
    return *state.try_get<KeyNames>();
  }

  // The entry of `key`, looked up after the entry `after` (or kNone).
  std::uint32_t find(v8::Isolate* isolate, const char* key, std::uint32_t after) {
    // On the first room record, title becomes an entry by the scan below and so does description,
    // which is then noted as title's successor. On the next record title is scanned for again, but
    // description is found in one step.
    if (after != kNone) {
      const std::uint32_t next = entries_[after].next;
      // Compares addresses, not text. The same key text at another address would simply get an
      // entry of its own.
      if (next != kNone && entries_[next].key == key) return next;
    }
    std::uint32_t at = 0;
    while (at < entries_.size() && entries_[at].key != key) ++at;
    if (at == entries_.size()) {
      const auto name =
          script::js_runtime::v8_text_or_empty(isolate, key, script::js_runtime::TextForm::Internalized);
      entries_.push_back({key, v8::Eternal<v8::String>(isolate, name)});
    }
    // The latest successor wins when two readers go on differently from the same key. A stale one
    // does no harm, since the key is compared before the entry is used; it costs one more scan.
    if (after != kNone) entries_[after].next = at;
    // An index stays valid when the vector grows, which a pointer to the entry would not.
    return at;
  }

  v8::Local<v8::String> name(v8::Isolate* isolate, std::uint32_t entry) const {
    return entries_[entry].name.Get(isolate);
  }

 private:
  struct Entry {
    const char* key;
    v8::Eternal<v8::String> name;
    // Index of the entry that was last asked for after this one.
    std::uint32_t next = kNone;
  };
  std::vector<Entry> entries_;
};

// An enumeration's names as script strings, made once per isolate, so a
// name is matched without copying the script's string out.
template <class E>
class VariantNames {
 public:
  static const VariantNames& of(v8::Isolate* isolate) {
    auto& state = script::js_runtime::op_state(isolate);
    if (const VariantNames* names = state.try_get<VariantNames>()) return *names;
    VariantNames made;
    // The names go in without gaps and in the order of the list, because find() turns a position
    // straight into an enumerator.
    for (const std::string_view n : map::Variants<E>::names) {
      made.names_.emplace_back(isolate, script::js_runtime::v8_text_or_empty(
                                            isolate, n, script::js_runtime::TextForm::Internalized));
    }
    state.put(std::move(made));
    return *state.try_get<VariantNames>();
  }

  // The position found is cast to E, so the names in Variants<E> must stand in the order of the
  // enumerators, counted from 0.
  std::optional<E> find(v8::Isolate* isolate, v8::Local<v8::String> text) const {
    // A name written in the script is mostly the same interned string.
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (names_[i].Get(isolate) == text) return static_cast<E>(i);
    }
    // Compares the text itself, for a string that is not the interned one, such as one put
    // together at run time.
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (names_[i].Get(isolate)->StringEquals(text)) return static_cast<E>(i);
    }
    return std::nullopt;
  }

 private:
  std::vector<v8::Eternal<v8::String>> names_;
};

// One record's keys, read in the order the reader asks for them.
class Keys {
 public:
  Keys(v8::Isolate* isolate, v8::Local<v8::Object> object)
      : isolate_(isolate), context_(isolate->GetCurrentContext()), object_(object), names_(KeyNames::of(isolate)) {}

  [[nodiscard]] bool failed() const { return failed_; }

  // The key's value; nothing for absent (undefined, and null unless
  // `null_counts`) or once a read failed.
  std::optional<v8::Local<v8::Value>> get(const char* key, bool null_counts = false) {
    // Reading a property can run a script's getter, which must not happen while an exception is
    // pending.
    if (failed_) return std::nullopt;
    v8::Local<v8::Value> v;
    last_key_ = names_.find(isolate_, key, last_key_);
    if (!object_->Get(context_, names_.name(isolate_, last_key_)).ToLocal(&v)) {
      failed_ = true;  // a getter threw: its exception stands
      return std::nullopt;
    }
    // For a required key null is passed on, so the caller's type check refuses it by its kind
    // (invalid type: null, expected a number) instead of reporting the key as missing.
    if (v->IsUndefined() || (v->IsNull() && !null_counts)) return std::nullopt;
    return v;
  }

  // The exception and failed_ belong together. A path that threw without setting the flag would
  // let finish() return true, and the reader would hand back a record with an exception pending.
  void fail(v8::Local<v8::Value> v, std::string_view expected) {
    invalid_type(isolate_, v, expected);
    failed_ = true;
  }
  void fail_message(const std::string& message) {
    throw_type_error(isolate_, message);
    failed_ = true;
  }

  void text(const char* key, std::optional<std::string>& out, bool required = false) {
    auto v = get(key, required);
    // Reached for an absent key and also after a failure; note() tells them apart by failed_.
    if (!v) return note(key, required);
    if ((*v)->IsString()) {
      out = utf8(isolate_, v->As<v8::String>());
    } else if ((*v)->IsStringObject()) {
      // A String wrapper is unwrapped to the string it holds, without calling a toString a script
      // may have put on it.
      out = utf8(isolate_, v->As<v8::StringObject>()->ValueOf());
    } else {
      fail(*v, "a string");
    }
  }
  void integer(const char* key, std::optional<std::int32_t>& out) {
    auto v = get(key);
    // An absent key leaves out as it was. The update readers rely on this: an empty optional in
    // their result means that the script did not give the field.
    if (!v) return;
    if ((*v)->IsNumber()) {
      // Fractions are dropped and large numbers held at the limit, so a level of 3.9 reads as 3
      // and 1e12 as 2147483647.
      out = saturate_i32(v->As<v8::Number>()->Value());
    } else if ((*v)->IsBigInt()) {
      out = static_cast<std::int32_t>(v->As<v8::BigInt>()->Int64Value());
    } else {
      fail(*v, "an integer");
    }
  }
  void real(const char* key, std::optional<float>& out, bool required = false) {
    auto v = get(key, required);
    if (!v) return note(key, required);
    if ((*v)->IsNumber() || (*v)->IsBigInt()) {
      out = finite_f32(isolate_, *v);
      // finite_f32 has already thrown its own message, so only the flag is left to set.
      if (!out) failed_ = true;
    } else {
      fail(*v, "a number");
    }
  }
  // An exit's path-finding cost: a number, and not a negative one, whose
  // loops would have no cheapest route.
  void weight(const char* key, std::optional<float>& out) {
    real(key, out);
    // If real() failed, out is still empty and the test is skipped, so no second exception is
    // thrown over the first. A weight of 0 passes, while -0.5 is refused.
    if (out && *out < 0.0F) {
      fail_message(fmt::format("invalid value: {}, expected a weight of 0 or more", *out));
      // Clears the refused number, so it cannot be picked up from out.
      out.reset();
    }
  }
  void flag(const char* key, std::optional<bool>& out) {
    // Only the value true switches a flag on. Values such as 1 or a string read as false without
    // an error, while null and undefined count as absent and leave out empty.
    if (auto v = get(key)) out = (*v)->IsTrue();
  }
  void id(const char* key, std::optional<map::AreaId>& out) {
    auto v = get(key);
    if (!v) return;
    // Null was dropped by get() already, so what arrives here must be a pair; to_id_pair throws
    // the reason when it is not.
    auto pair = to_id_pair(isolate_, *v);
    if (!pair) {
      failed_ = true;
      return;
    }
    out = map::AreaId{*pair};
  }
  template <class E>
  void variant(const char* key, std::optional<E>& out, std::string_view what, bool required = false) {
    auto v = get(key, required);
    if (!v) return note(key, required);
    if ((*v)->IsString()) {
      // The quick way, which matches against the isolate's own strings without copying. Only a
      // miss goes on to copy the name, which the error message needs anyway.
      if (auto known = VariantNames<E>::of(isolate_).find(isolate_, v->As<v8::String>())) {
        out = known;
        return;
      }
    }
    std::optional<std::string> name;
    if ((*v)->IsString()) name = utf8(isolate_, v->As<v8::String>());
    if (!name) return fail(*v, what);
    out = map::variant_named<E>(*name);
    if (!out) {
      std::string expected;
      // Lists the accepted names for the message. The separator is put in front of a name, so the
      // first one gets none.
      for (const std::string_view n : map::Variants<E>::names) {
        expected += expected.empty() ? "" : ", ";
        expected += fmt::format("`{}`", n);
      }
      fail_message(fmt::format("unknown variant `{}`, expected one of {}", *name, expected));
    }
  }

  // Throws the first missing required key, once every key was read.
  [[nodiscard]] bool finish() {
    // A read that failed has thrown already, and a missing key must not replace its exception. For
    // a label given as {x: 1, text: 5} the missing y is noted first, yet the script sees the type
    // error about text.
    if (failed_) return false;
    if (missing_) {
      fail_message(fmt::format(fmt::runtime(kMissingField), *missing_));
      return false;
    }
    return true;
  }

 private:
  void note(const char* key, bool required) {
    // Keeps the first missing key only, so the order of the reads decides which one is named: a
    // label given as {x: 1} is refused for y, not for width or text.
    if (required && !failed_ && !missing_) missing_ = key;
  }

  v8::Isolate* isolate_;
  v8::Local<v8::Context> context_;
  v8::Local<v8::Object> object_;
  KeyNames& names_;
  // Where the next lookup starts from; kNone makes the first key of a record go through the scan.
  std::uint32_t last_key_ = KeyNames::kNone;
  // Set when an exception is pending in the isolate; nothing clears it again, so a Keys object
  // serves a single record.
  bool failed_ = false;
  std::optional<std::string> missing_;
};

// Arrays and functions pass as well, being objects. The keys they lack are then treated as absent,
// so an empty array reads like an empty record.
std::optional<v8::Local<v8::Object>> record(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  if (!value->IsObject()) {
    invalid_type(isolate, value, "an object");
    return std::nullopt;
  }
  return value.As<v8::Object>();
}

bool read_room_keys(Keys& keys, map::RoomUpdates& out) {
  keys.text("title", out.title);
  keys.text("description", out.description);
  keys.text("color", out.color);
  keys.integer("level", out.level);
  keys.real("x", out.x);
  keys.real("y", out.y);
  // The update holds a change object instead of plain text, so the text is read into a local
  // first. Without the key, or with null, external_id keeps its default and no change is set.
  std::optional<std::string> external;
  keys.text("externalId", external);
  if (external) out.external_id = map::ExternalIdChange::set(std::move(*external));
  return keys.finish();
}

template <class T>
T or_default(std::optional<T> v, T fallback) {
  return v ? std::move(*v) : std::move(fallback);
}

}  // namespace

std::optional<boost::uuids::uuid> to_id_pair(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  // An id that the mapper state recognises is returned without reading its elements, so no getter
  // runs for it. Everything else takes the checked way below.
  if (const auto* state = script::js_runtime::op_state(isolate).try_get<MapperState>()) {
    if (const boost::uuids::uuid* own = state->own_id(value)) return *own;
  }
  if (!value->IsObject()) {
    throw_type_error(isolate, fmt::format("expected object, got {}", kind_of(value)));
    return std::nullopt;
  }
  auto object = value.As<v8::Object>();
  // The length rule is for arrays only. Another object will do if its properties 0 and 1 are
  // numbers or BigInts; a property it lacks reads as undefined, which id_half refuses.
  if (value->IsArray() && value.As<v8::Array>()->Length() != 2) {
    throw_type_error(isolate, fmt::format("expected 2 elements, got {}", value.As<v8::Array>()->Length()));
    return std::nullopt;
  }
  auto context = isolate->GetCurrentContext();
  std::uint64_t halves[2] = {0, 0};
  for (std::uint32_t i = 0; i < 2; ++i) {
    v8::Local<v8::Value> element;
    if (!object->Get(context, i).ToLocal(&element)) return std::nullopt;
    auto half = id_half(isolate, element);
    if (!half) return std::nullopt;
    halves[i] = *half;
  }
  boost::uuids::uuid id{};
  // Writes both halves big-endian, with the cast keeping the lowest byte of the shifted value. For
  // a first half of 0x0102030405060708, i = 0 puts 08 into data[7] and i = 7 puts 01 into data[0].
  for (std::size_t i = 0; i < 8; ++i) {
    id.data[7 - i] = static_cast<std::uint8_t>(halves[0] >> (8 * i));
    id.data[15 - i] = static_cast<std::uint8_t>(halves[1] >> (8 * i));
  }
  return id;
}

namespace {

// this: a pair as id_pair_value made it; its halves as they are now.
void id_pair_to_json(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  auto context = isolate->GetCurrentContext();
  std::uint64_t halves[2] = {0, 0};
  for (std::uint32_t i = 0; i < 2; ++i) {
    v8::Local<v8::Value> element;
    // A getter that threw leaves its exception pending, and returning lets it reach the script
    // that asked for the JSON text.
    if (!info.This()->Get(context, i).ToLocal(&element)) return;
    if (element->IsBigInt()) {
      halves[i] = element.As<v8::BigInt>()->Uint64Value();
    } else if (element->IsNumber()) {
      halves[i] = static_cast<std::uint64_t>(element.As<v8::Number>()->Value());
    } else {
      return;  // no longer a pair: undefined, which JSON.stringify leaves out
    }
  }
  // Puts the bytes where to_id_pair puts them, so the text names the UUID that the pair would be
  // read back as.
  boost::uuids::uuid id{};
  for (std::size_t i = 0; i < 8; ++i) {
    id.data[7 - i] = static_cast<std::uint8_t>(halves[0] >> (8 * i));
    id.data[15 - i] = static_cast<std::uint8_t>(halves[1] >> (8 * i));
  }
  info.GetReturnValue().Set(script::js_runtime::v8_text_or_empty(isolate, boost::uuids::to_string(id)));
}

// The names an id pair is made with, once per isolate: each exit answered
// makes a pair, and making the key and the property name again cost a
// string and a registry lookup each time.
class IdPairNames {
 public:
  static const IdPairNames& of(v8::Isolate* isolate) {
    auto& state = script::js_runtime::op_state(isolate);
    if (const IdPairNames* names = state.try_get<IdPairNames>()) return *names;
    state.put(IdPairNames(isolate));
    return *state.try_get<IdPairNames>();
  }

  // Both handles are eternal: they last as long as the isolate and need no release.
  v8::Local<v8::Private> key(v8::Isolate* isolate) const { return key_.Get(isolate); }
  v8::Local<v8::String> to_json(v8::Isolate* isolate) const { return to_json_.Get(isolate); }

 private:
  explicit IdPairNames(v8::Isolate* isolate)
      : key_(isolate, v8::Private::ForApi(isolate, script::js_runtime::v8_text(isolate, "korvel.idPairToJSON"))),
        to_json_(isolate, script::js_runtime::v8_text(isolate, "toJSON", script::js_runtime::TextForm::Internalized)) {}

  v8::Eternal<v8::Private> key_;
  v8::Eternal<v8::String> to_json_;
};

// One function per context, kept under a private key of its global object.
v8::Local<v8::Function> id_pair_to_json_function(v8::Isolate* isolate, const IdPairNames& names) {
  auto context = isolate->GetCurrentContext();
  auto key = names.key(isolate);
  v8::Local<v8::Value> held;
  // With nothing kept yet the private property reads as undefined, which the function test sends
  // on to the creation below.
  if (context->Global()->GetPrivate(context, key).ToLocal(&held) && held->IsFunction()) {
    return held.As<v8::Function>();
  }
  v8::Local<v8::Function> made;
  // An empty handle tells id_pair_value to leave toJSON off. kThrow makes the function refuse to
  // be called with new.
  if (!v8::Function::New(context, id_pair_to_json, {}, 0, v8::ConstructorBehavior::kThrow).ToLocal(&made)) return {};
  made->SetName(names.to_json(isolate));
  // Not kept, the next pair makes another: it still works.
  if (!context->Global()->SetPrivate(context, key, made).FromMaybe(false)) return made;
  return made;
}

}  // namespace

v8::Local<v8::Value> id_pair_value(v8::Isolate* isolate, const boost::uuids::uuid& id) {
  std::uint64_t halves[2] = {0, 0};
  for (std::size_t i = 0; i < 8; ++i) {
    // Shifts the bytes in from the top, so data[0] ends up highest, the reverse of to_id_pair. If
    // the first eight bytes are zero but for a final 01 02, the half is 0x0102 = 258.
    halves[0] = (halves[0] << 8) | id.data[i];
    halves[1] = (halves[1] << 8) | id.data[8 + i];
  }
  v8::Local<v8::Value> pair[] = {u64_value(isolate, halves[0]), u64_value(isolate, halves[1])};
  v8::Local<v8::Array> array = v8::Array::New(isolate, pair, 2);
  const IdPairNames& names = IdPairNames::of(isolate);
  if (auto to_json = id_pair_to_json_function(isolate, names); !to_json.IsEmpty()) {
    // A failure leaves the pair as it was, without a text form.
    if (!array->DefineOwnProperty(isolate->GetCurrentContext(), names.to_json(isolate), to_json, v8::DontEnum)
             .FromMaybe(false)) {
      return array;
    }
  }
  return array;
}

std::optional<float> to_f32(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  // Makes the type test that finite_f32 relies on; a number that does not fit a float gets that
  // function's error, not the one below.
  if (value->IsNumber() || value->IsBigInt()) return finite_f32(isolate, value);
  throw_type_error(isolate, kExpectedF32);
  return std::nullopt;
}

std::optional<AreaArg::type> AreaArg::convert(v8::Isolate* isolate, v8::Local<v8::Value> v) {
  // A null handle is turned into a thrown type error here, so a caller that receives a value need
  // not test the pointer.
  if (const AreaHandle* h = area_handle(isolate, v)) return h;
  throw_type_error(isolate, kExpectedJSArea);
  return std::nullopt;
}

std::optional<RoomArg::type> RoomArg::convert(v8::Isolate* isolate, v8::Local<v8::Value> v) {
  if (const RoomHandle* h = room_handle(isolate, v)) return h;
  throw_type_error(isolate, kExpectedJSRoom);
  return std::nullopt;
}

std::optional<map::RoomUpdates> read_room_params(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  auto object = record(isolate, value);
  if (!object) return std::nullopt;
  Keys keys(isolate, *object);
  // None of the room's keys is required, so an empty object is accepted and gives updates with
  // nothing set.
  map::RoomUpdates out;
  if (!read_room_keys(keys, out)) return std::nullopt;
  return out;
}

std::optional<std::vector<std::pair<map::RoomNumber, map::RoomUpdates>>> read_room_batch(v8::Isolate* isolate,
                                                                                        v8::Local<v8::Value> value) {
  if (!value->IsArray()) {
    throw_type_error(isolate, kExpectedArray);
    return std::nullopt;
  }
  auto context = isolate->GetCurrentContext();
  auto list = value.As<v8::Array>();
  // Keeps the script's order, and a room listed twice appears twice. One bad entry refuses the
  // whole batch, since the list is returned only after the last entry was read.
  std::vector<std::pair<map::RoomNumber, map::RoomUpdates>> out;
  out.reserve(list->Length());
  // The length is asked for on each pass, because reading an entry can run a getter that changes
  // the array.
  for (std::uint32_t i = 0; i < list->Length(); ++i) {
    v8::Local<v8::Value> entry;
    if (!list->Get(context, i).ToLocal(&entry)) return std::nullopt;
    if (!entry->IsObject()) {
      invalid_type(isolate, entry, "a [room number, fields] pair");
      return std::nullopt;
    }
    // As with id pairs, an array must have exactly two elements, while another object only needs
    // something usable under 0 and 1.
    if (entry->IsArray() && entry.As<v8::Array>()->Length() != 2) {
      throw_type_error(isolate, fmt::format("expected 2 elements, got {}", entry.As<v8::Array>()->Length()));
      return std::nullopt;
    }
    v8::Local<v8::Value> number;
    v8::Local<v8::Value> fields;
    // The || matters: once the first read has thrown, the second is not tried.
    if (!entry.As<v8::Object>()->Get(context, 0).ToLocal(&number) ||
        !entry.As<v8::Object>()->Get(context, 1).ToLocal(&fields)) {
      return std::nullopt;
    }
    map::RoomNumber room = 0;
    if (number->IsNumber()) {
      room = saturate_i32(number.As<v8::Number>()->Value());
    } else if (number->IsBigInt()) {
      room = static_cast<map::RoomNumber>(number.As<v8::BigInt>()->Int64Value());
    } else {
      throw_type_error(isolate, kExpectedI32);
      return std::nullopt;
    }
    auto updates = read_room_params(isolate, fields);
    // The exception comes from the nested reader and is passed on as it is.
    if (!updates) return std::nullopt;
    out.emplace_back(room, std::move(*updates));
  }
  return out;
}

std::optional<ExitCreation> read_exit_create(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  auto object = record(isolate, value);
  if (!object) return std::nullopt;
  Keys keys(isolate, *object);
  std::optional<map::ExitDirection> from;
  std::optional<map::ExitDirection> to;
  std::optional<bool> hidden, closed, locked;
  std::optional<float> weight;
  std::optional<map::ExitStyle> style;
  ExitCreation out;
  // The one key an exit cannot do without. Its absence is reported by finish(), after the other
  // keys were read.
  keys.variant("from_direction", from, "a direction name", true);
  keys.variant("to_direction", to, "a direction name");
  keys.id("to_area_id", out.args.to_area_id);
  keys.integer("to_room_number", out.args.to_room_number);
  keys.flag("is_hidden", hidden);
  keys.flag("is_closed", closed);
  keys.flag("is_locked", locked);
  keys.weight("weight", weight);
  keys.text("command", out.args.command);
  keys.variant("style", style, "an exit style name");
  keys.text("color", out.color);
  if (!keys.finish()) return std::nullopt;
  // Safe to dereference because finish() returned true, which means that the required
  // from_direction was present and valid.
  out.args.from_direction = *from;
  out.args.to_direction = to;
  // Creation settles absent flags here as false and an absent weight as 1. An explicit weight of 0
  // is kept, since value_or replaces absence only.
  out.args.is_hidden = hidden.value_or(false);
  out.args.is_closed = closed.value_or(false);
  out.args.is_locked = locked.value_or(false);
  out.args.weight = weight.value_or(1.0F);
  out.args.style = style;
  return out;
}

std::optional<map::ExitUpdates> read_exit_update(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  auto object = record(isolate, value);
  if (!object) return std::nullopt;
  Keys keys(isolate, *object);
  // No defaults are filled in, unlike in read_exit_create, so false for a flag stays distinct from
  // a flag that was not given.
  map::ExitUpdates out;
  keys.variant("from_direction", out.from_direction, "a direction name");
  keys.variant("to_direction", out.to_direction, "a direction name");
  keys.id("to_area_id", out.to_area_id);
  keys.integer("to_room_number", out.to_room_number);
  keys.flag("is_hidden", out.is_hidden);
  keys.flag("is_closed", out.is_closed);
  keys.flag("is_locked", out.is_locked);
  keys.weight("weight", out.weight);
  keys.text("command", out.command);
  keys.variant("style", out.style, "an exit style name");
  keys.text("color", out.color);
  if (!keys.finish()) return std::nullopt;
  return out;
}

std::optional<map::LabelArgs> read_label_create(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  auto object = record(isolate, value);
  if (!object) return std::nullopt;
  Keys keys(isolate, *object);
  // Locals hold the fields that need a required check or a default; they are copied into the
  // result after finish().
  std::optional<float> x, y, width, height;
  std::optional<std::string> text, color, background;
  std::optional<std::int32_t> level, size, weight;
  std::optional<map::HorizontalAlignment> h;
  std::optional<map::VerticalAlignment> v;
  keys.real("x", x, true);
  keys.real("y", y, true);
  keys.real("width", width, true);
  keys.real("height", height, true);
  keys.text("text", text, true);
  keys.integer("level", level);
  keys.variant("horizontal_alignment", h, "a horizontal alignment");
  keys.variant("vertical_alignment", v, "a vertical alignment");
  keys.text("color", color);
  keys.text("background_color", background);
  keys.integer("font_size", size);
  keys.integer("font_weight", weight);
  if (!keys.finish()) return std::nullopt;
  map::LabelArgs out;
  out.level = level.value_or(0);
  // These dereferences depend on finish() above: the four numbers and the text are required, so
  // they hold values here.
  out.x = *x;
  out.y = *y;
  out.width = *width;
  out.height = *height;
  out.horizontal_alignment = h.value_or(map::HorizontalAlignment::Center);
  out.vertical_alignment = v.value_or(map::VerticalAlignment::Center);
  out.text = std::move(*text);
  out.color = or_default<std::string>(std::move(color), "#ffffff");
  // Has no default: a label without a background colour keeps an empty optional, whereas its text
  // colour falls back to white.
  out.background_color = std::move(background);
  out.font_size = size.value_or(16);
  out.font_weight = weight.value_or(400);
  return out;
}

std::optional<map::LabelUpdates> read_label_update(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  auto object = record(isolate, value);
  if (!object) return std::nullopt;
  Keys keys(isolate, *object);
  map::LabelUpdates out;
  keys.real("x", out.x);
  keys.real("y", out.y);
  keys.real("width", out.width);
  keys.real("height", out.height);
  keys.text("text", out.text);
  keys.integer("level", out.level);
  keys.variant("horizontal_alignment", out.horizontal_alignment, "a horizontal alignment");
  keys.variant("vertical_alignment", out.vertical_alignment, "a vertical alignment");
  keys.text("color", out.color);
  keys.text("background_color", out.background_color);
  keys.integer("font_size", out.font_size);
  keys.integer("font_weight", out.font_weight);
  if (!keys.finish()) return std::nullopt;
  return out;
}

std::optional<map::ShapeArgs> read_shape_create(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  auto object = record(isolate, value);
  if (!object) return std::nullopt;
  Keys keys(isolate, *object);
  std::optional<float> x, y, width, height, radius;
  std::optional<std::int32_t> level;
  std::optional<map::ShapeType> type;
  // Both colours and the stroke width are read straight into the result, where they may stay
  // empty. The other fields pass through locals, as they need a value or a default.
  map::ShapeArgs out;
  keys.real("x", x, true);
  keys.real("y", y, true);
  keys.real("width", width, true);
  keys.real("height", height, true);
  keys.integer("level", level);
  keys.text("background_color", out.background_color);
  keys.text("stroke_color", out.stroke_color);
  keys.variant("shape_type", type, "a shape type");
  keys.real("border_radius", radius);
  keys.real("stroke_width", out.stroke_width);
  if (!keys.finish()) return std::nullopt;
  out.level = level.value_or(0);
  out.x = *x;
  out.y = *y;
  out.width = *width;
  out.height = *height;
  out.shape_type = type.value_or(map::ShapeType::Rectangle);
  // An absent radius becomes 0, which means square corners.
  out.border_radius = radius.value_or(0.0F);
  return out;
}

std::optional<map::ShapeUpdates> read_shape_update(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  auto object = record(isolate, value);
  if (!object) return std::nullopt;
  Keys keys(isolate, *object);
  // The fields are those of read_shape_create with nothing required, so a script can send just the
  // ones it wants to change.
  map::ShapeUpdates out;
  keys.real("x", out.x);
  keys.real("y", out.y);
  keys.real("width", out.width);
  keys.real("height", out.height);
  keys.integer("level", out.level);
  keys.text("background_color", out.background_color);
  keys.text("stroke_color", out.stroke_color);
  keys.variant("shape_type", out.shape_type, "a shape type");
  keys.real("border_radius", out.border_radius);
  keys.real("stroke_width", out.stroke_width);
  if (!keys.finish()) return std::nullopt;
  return out;
}

std::optional<mapper::ExitBitfield> read_direction_set(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  if (!value->IsArray()) {
    throw_type_error(isolate, kExpectedArray);
    return std::nullopt;
  }
  auto context = isolate->GetCurrentContext();
  auto list = value.As<v8::Array>();
  // Each element is read as the key of a one-key record would be.
  mapper::ExitBitfield bits = 0;
  for (std::uint32_t i = 0; i < list->Length(); ++i) {
    v8::Local<v8::Value> element;
    if (!list->Get(context, i).ToLocal(&element)) return std::nullopt;
    // The holder is new for each element, so that Keys can check it and give the same errors as
    // for a direction in an exit record.
    auto holder = v8::Object::New(isolate);
    if (!holder->Set(context, script::js_runtime::v8_text(isolate, "d"), element).FromMaybe(false)) return std::nullopt;
    Keys keys(isolate, holder);
    std::optional<map::ExitDirection> direction;
    // Required, so null and undefined elements, holes in the array included, are refused instead
    // of being skipped.
    keys.variant("d", direction, "a direction name", true);
    if (!keys.finish()) return std::nullopt;
    // A direction listed twice leaves the set unchanged, the order of the list has no effect, and
    // an empty array gives 0.
    bits |= mapper::exit_bit(*direction);
  }
  return bits;
}

}  // namespace korvel::ops
