/*
 * Turns one value of a JSON text, a parsed JSON tree or a script into a C++ value, or into an
 * error telling what was found and what was expected. The overloads for text consume from a shared
 * JsonReader, so they must be called in the order of the text, and they raise errors through that
 * reader to give the position. The overloads for the other two inputs inspect a value already in
 * memory and move nothing on. Range and exactness checks sit in helpers in the unnamed namespace,
 * and charge keeps one running total for a text behind the allowance pointer.
 */
#include "cloud/map/form/value_reading.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/debug_quote.h"
#include "cloud/map/uuid_text.h"

namespace korvel::map::form {
namespace {

using Kind = ScriptValue::Kind;

// The largest integer a script number holds exactly (2^53 - 1).
constexpr double kMaxSafeInteger = 9007199254740991.0;
constexpr std::string_view kTimeExpected = "an RFC 3339 date and time string";
constexpr std::string_view kSingleKey = "invalid value: map, expected map with a single key";

// The spelling decides, not the value: 1e3 and 2.0 count as floating point although both are whole
// numbers.
bool is_float_text(std::string_view number) { return number.find_first_of(".eE") != std::string_view::npos; }

// fmt would print nan and inf; scripts know these values as NaN and Infinity, so messages use
// those names.
std::string format_number(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  return fmt::format("{}", d);
}

// Decimal digits with an optional minus, as a 64-bit integer when they fit.
std::optional<std::int64_t> parse_integer(std::string_view digits) {
  std::int64_t value = 0;
  const char* last = digits.data() + digits.size();
  const auto [end, ec] = std::from_chars(digits.data(), last, value);
  // Both tests are needed: ec reports a missing number or one beyond 64 bits, while end != last
  // catches digits followed by something else, which from_chars alone accepts. So 12a and
  // 9223372036854775808 both give nullopt.
  if (ec != std::errc{} || end != last) return std::nullopt;
  return value;
}

// An empty optional, such as parse_integer gives for a number beyond 64 bits, does not fit, so a
// caller may dereference the value once this returns true. 2147483648 parses as 64 bits but does
// not fit an int32.
template <class T>
bool fits(std::optional<std::int64_t> value) {
  return value && *value >= std::numeric_limits<T>::min() && *value <= std::numeric_limits<T>::max();
}

// An integer of type T from a JSON number's text, refusing fractions,
// exponents and values out of range.
template <class T>
Result<T> integer_from_text(TextValue v, std::string_view expected) {
  auto text = v.reader.read_number(expected);
  if (!text) return std::unexpected(std::move(text.error()));
  // Told apart before parsing: parse_integer would refuse 1.5 as well, but the error would then
  // speak of a bad value and lose its InvalidType kind.
  if (is_float_text(*text)) {
    const auto message = fmt::format("invalid type: floating point `{}`, expected {}", *text, expected);
    return std::unexpected(v.reader.error(message, ErrorKind::InvalidType));
  }
  const auto wide = parse_integer(*text);
  if (!fits<T>(wide)) {
    return std::unexpected(v.reader.error(fmt::format("invalid value: integer `{}`, expected {}", *text, expected)));
  }
  return static_cast<T>(*wide);
}

// A double as the nearest float, when the float can hold it.
std::optional<float> to_float(double d) {
  // The limit is checked as a double before the cast, because converting a double outside float's
  // range is undefined behaviour. 1e39 is refused, while 1e-50 passes and becomes zero.
  if (!std::isfinite(d) || std::abs(d) > static_cast<double>(std::numeric_limits<float>::max())) return std::nullopt;
  return static_cast<float>(d);
}

std::string not_finite_f32(std::string_view shown) {
  return fmt::format("invalid value: floating point `{}`, expected a finite f32", shown);
}

// A script integer: truncated toward zero, refused when not finite or out
// of T's range (a BigInt likewise, never cut to its low bits).
template <class T>
Result<T> script_integer(const ScriptValue& v, std::string_view expected) {
  if (v.kind() == Kind::Number) {
    const double d = v.as_number();
    const double t = std::trunc(d);
    // The truncated value is what gets compared, so as an i32 2147483647.9 gives 2147483647 and
    // 2147483648 is refused. NaN needs the isfinite test, since both comparisons are false for it.
    // T's limits have to be exact as doubles, as int32's are; int64's upper limit is not, and
    // read_i64 handles numbers itself before calling here.
    if (!std::isfinite(d) || t < static_cast<double>(std::numeric_limits<T>::min()) ||
        t > static_cast<double>(std::numeric_limits<T>::max())) {
      return make_error(fmt::format("invalid value: {}, expected {}", describe(v), expected));
    }
    return static_cast<T>(t);
  }
  if (v.kind() == Kind::BigInt) {
    // The digits are parsed at 64 bits and then checked against T, so 4294967301 is refused as an
    // i32 and not read as 5.
    const auto wide = parse_integer(v.text());
    if (!fits<T>(wide)) return make_error(fmt::format("invalid value: {}, expected {}", describe(v), expected));
    return static_cast<T>(*wide);
  }
  return std::unexpected(invalid_type(v, expected));
}

// parse_uuid_text sees only the text, so its message is raised again through the reader, which
// adds the position.
Result<boost::uuids::uuid> uuid_from_string(TextValue v, const std::string& text) {
  auto id = parse_uuid_text(text);
  if (!id) return std::unexpected(v.reader.error(id.error().message()));
  return id;
}

}  // namespace

Error value_error(TextValue v, std::string message) { return v.reader.error(message); }

Status charge(TextValue v, std::uint64_t bytes) {
  // No allowance was set for this text, so nothing is counted or refused.
  if (v.allowance == nullptr) return {};
  ReadAllowance& a = *v.allowance;
  // TextValue is passed by value, but its copies point at one ReadAllowance, so the total runs
  // across nested records and lists.
  a.used += bytes;
  // Reaching the limit exactly is allowed: with a limit of 100 and 60 used, 40 more passes and 41
  // fails.
  if (a.used <= a.limit) return {};
  // The shift by 20 turns bytes into whole MiB, rounding down.
  std::string why = fmt::format("the records would take more than {} MiB of memory", a.limit >> 20);
  if (!a.basis.empty()) why += fmt::format(" ({})", a.basis);
  return std::unexpected(value_error(v, std::move(why)));
}
Error value_error(const Json&, std::string message) { return Error(std::move(message)); }
Error value_error(const ScriptValue&, std::string message) { return Error(std::move(message)); }

// The InvalidType kind sets a value of the wrong type apart from one of the right type that is
// refused for its content.
Error invalid_type(const Json& found, std::string_view expected) {
  return Error(fmt::format("invalid type: {}, expected {}", json_unexpected(found), expected), ErrorKind::InvalidType);
}

Error invalid_type(const ScriptValue& found, std::string_view expected) {
  return Error(fmt::format("invalid type: {}, expected {}", describe(found), expected), ErrorKind::InvalidType);
}

std::string describe(const ScriptValue& v) {
  switch (v.kind()) {
    case Kind::Undefined: return "undefined";
    case Kind::Null: return "null";
    case Kind::Boolean: return fmt::format("boolean `{}`", v.as_boolean());
    case Kind::Number: {
      const double d = v.as_number();
      // Script numbers are doubles, so integer or floating point is judged by value: 2.0 is called
      // an integer, while 2.5, NaN and 2^53 are called floating point.
      const bool integral = std::isfinite(d) && std::trunc(d) == d && std::abs(d) <= kMaxSafeInteger;
      return fmt::format("{} `{}`", integral ? "integer" : "floating point", format_number(d));
    }
    case Kind::BigInt: return fmt::format("BigInt `{}`", v.text());
    case Kind::String: return fmt::format("string {}", text::debug_quote(v.text()));
    case Kind::Bytes: return "byte array";
    case Kind::Array: return "sequence";
    case Kind::Object:
    case Kind::Map: return "map";
  }
  return "value";
}

std::string expected_variants(const std::string_view* names, std::size_t count) {
  // Only a pair takes the form with or; any other count, a single name included, is listed after
  // the words one of.
  if (count == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

// --- null

Result<bool> read_null(TextValue v) { return v.reader.take_null(); }
// Nothing is consumed here or for scripts: after a false answer the caller still holds the value
// and can read it as something else.
Result<bool> read_null(const Json& v) { return v.is_null(); }
Result<bool> read_null(const ScriptValue& v) { return v.kind() == Kind::Null; }

// --- integers

Result<std::int32_t> read_i32(TextValue v) { return integer_from_text<std::int32_t>(v, "i32"); }
Result<std::int32_t> read_i32(const Json& v) { return json_integer<std::int32_t>(v); }
Result<std::int32_t> read_i32(const ScriptValue& v) { return script_integer<std::int32_t>(v, "i32"); }

Result<std::int64_t> read_i64(TextValue v) { return integer_from_text<std::int64_t>(v, "i64"); }
Result<std::int64_t> read_i64(const Json& v) { return json_integer<std::int64_t>(v); }

// Revisions beyond 2^53 reach scripts as BigInts, so they come back that
// way; a number must be integral and exact.
Result<std::int64_t> read_i64(const ScriptValue& v) {
  if (v.kind() == Kind::Number) {
    const double d = v.as_number();
    // Stricter than read_i32, which truncates a script's number: 7.9 is read as 7 there and
    // refused here.
    if (!std::isfinite(d) || std::trunc(d) != d) {
      return make_error(fmt::format("invalid type: floating point `{}`, expected i64", format_number(d)));
    }
    // Past 2^53 - 1 neighbouring integers share a double: 2^53 + 1 arrives as 2^53, so the number
    // no longer shows which one was meant.
    if (std::abs(d) > kMaxSafeInteger) {
      return make_error(fmt::format(
          "invalid value: floating point `{}`, expected i64 (beyond 2^53 - 1 an integer must be a BigInt)",
          format_number(d)));
    }
    return static_cast<std::int64_t>(d);
  }
  // Numbers have all returned above, so this call sees BigInts, which it range-checks, and other
  // kinds, which it refuses.
  return script_integer<std::int64_t>(v, "i64");
}

// --- floats

Result<float> read_f32(TextValue v) {
  auto text = v.reader.read_number("f32");
  if (!text) return std::unexpected(std::move(text.error()));
  const char* end = text->data() + text->size();
  float f = 0.0F;
  const auto [ptr, ec] = std::from_chars(text->data(), end, f);
  // Parsing straight to float rounds the decimal text once; going through double first could round
  // it twice and miss the nearest float.
  if (ec == std::errc{} && ptr == end) return f;
  // Out of range: an underflow reads as zero or a subnormal, an overflow is refused.
  double d = 0.0;
  // from_chars gives the same error for a text too small for a float as for one too large, so the
  // text is parsed again as a double to tell them apart. 1e-50 lies below 1.0 and is cast to zero;
  // 1e50 parses too but is not below 1.0, and is refused.
  const auto [dptr, dec] = std::from_chars(text->data(), end, d);
  if (dec == std::errc{} && dptr == end && std::abs(d) < 1.0) return static_cast<float>(d);
  return std::unexpected(v.reader.error(not_finite_f32(*text)));
}

Result<float> read_f32(const Json& v) {
  if (!v.is_number()) return std::unexpected(invalid_type(v, "f32"));
  // Whole numbers take the same path through double, so 7 and 7.0 give the same float.
  if (auto f = to_float(v.get<double>())) return *f;
  return make_error(not_finite_f32(dump_json(v)));
}

Result<float> read_f32(const ScriptValue& v) {
  double d = 0.0;
  if (v.kind() == Kind::Number) {
    d = v.as_number();
  } else if (v.kind() == Kind::BigInt) {
    // A BigInt is rounded to the nearest float, not held to an exact one: 16777217 becomes
    // 16777216. One beyond double's range fails here; one that fits a double but not a float, such
    // as 10^39, is caught by to_float below.
    const auto [ptr, ec] = std::from_chars(v.text().data(), v.text().data() + v.text().size(), d);
    if (ec != std::errc{}) return make_error(fmt::format("invalid value: {}, expected a finite f32", describe(v)));
  } else {
    return std::unexpected(invalid_type(v, "f32"));
  }
  if (auto f = to_float(d)) return *f;
  return make_error(fmt::format("invalid value: {}, expected a finite f32", describe(v)));
}

// --- booleans

Result<bool> read_bool(TextValue v) { return v.reader.read_bool("a boolean"); }
Result<bool> read_bool(const Json& v) { return json_bool(v); }

Result<bool> read_bool(const ScriptValue& v) {
  if (v.kind() != Kind::Boolean) return std::unexpected(invalid_type(v, "a boolean"));
  return v.as_boolean();
}

// --- texts

Result<std::string> read_string(TextValue v) {
  auto s = v.reader.read_string("a string");
  // A failed read skips this check and is returned unchanged below, keeping the reader's own
  // error.
  if (s && !text::is_valid_utf8(*s)) return std::unexpected(v.reader.error("invalid UTF-8 in a string"));
  return s;
}

Result<std::string> read_string(const Json& v) { return json_string(v); }

Result<std::string> read_string(const ScriptValue& v) {
  if (v.kind() != Kind::String) return std::unexpected(invalid_type(v, "a string"));
  return v.text();
}

// --- identifiers

Result<boost::uuids::uuid> read_uuid(TextValue v) {
  auto s = v.reader.read_string("a UUID string");
  if (!s) return std::unexpected(std::move(s.error()));
  return uuid_from_string(v, *s);
}

Result<boost::uuids::uuid> read_uuid(const Json& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a UUID string"));
  // get_ref lends the stored string without copying it. It throws on any other type, so the
  // is_string test has to come first.
  return parse_uuid_text(v.get_ref<const std::string&>());
}

Result<boost::uuids::uuid> read_uuid(const ScriptValue& v) {
  if (v.kind() != Kind::String) return std::unexpected(invalid_type(v, "a UUID string"));
  return parse_uuid_text(v.text());
}

Result<boost::uuids::uuid> read_area_uuid(TextValue v) { return read_uuid(v); }
Result<boost::uuids::uuid> read_area_uuid(const Json& v) { return read_uuid(v); }

Result<boost::uuids::uuid> read_area_uuid(const ScriptValue& v) {
  // The buffer is an extra form beside the string, so every other kind goes to read_uuid, which
  // reads a string or reports the wrong type.
  if (v.kind() != Kind::Bytes) return read_uuid(v);
  boost::uuids::uuid id{};
  // The copy below writes into a fixed 16-byte id: without this test 17 bytes would run past its
  // end, and 15 would leave the last byte zero.
  if (v.text().size() != id.size()) {
    return make_error(fmt::format("invalid length {}, expected a UUID of 16 bytes", v.text().size()));
  }
  std::copy(v.text().begin(), v.text().end(), id.begin());
  return id;
}

// --- times

Result<UtcTime> read_time(TextValue v) {
  auto s = v.reader.read_string(kTimeExpected);
  if (!s) return std::unexpected(std::move(s.error()));
  auto t = parse_utc_time(*s);
  // As with UUIDs, the parser's message goes back through the reader to gain a position.
  if (!t) return std::unexpected(v.reader.error(t.error().message()));
  return t;
}

Result<UtcTime> read_time(const Json& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, kTimeExpected));
  return parse_utc_time(v.get_ref<const std::string&>());
}

Result<UtcTime> read_time(const ScriptValue& v) {
  if (v.kind() != Kind::String) return std::unexpected(invalid_type(v, kTimeExpected));
  return parse_utc_time(v.text());
}

// --- enumerations

Result<std::string> read_variant_name(TextValue v) {
  // peek leaves the value in place, so the branch chosen below can read it from its start.
  auto kind = v.reader.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind == json::JsonReader::Kind::String) return v.reader.read_string();
  if (*kind != json::JsonReader::Kind::Object) return std::unexpected(v.reader.invalid_type("string or map"));
  if (auto st = v.reader.begin_object("string or map"); !st) return std::unexpected(std::move(st.error()));
  auto key = v.reader.next_key();
  if (!key) return std::unexpected(std::move(key.error()));
  // No key at all means the object was empty.
  if (!*key) return std::unexpected(v.reader.error(std::string(kSingleKey)));
  if (auto st = v.reader.read_null("null"); !st) return std::unexpected(std::move(st.error()));
  // This second call does two jobs: it reads the end of the object, so that the reader stands
  // after the whole value, and it catches a second key. An object with Left set to null gives
  // Left; adding Top beside it is refused.
  auto end = v.reader.next_key();
  if (!end) return std::unexpected(std::move(end.error()));
  if (*end) return std::unexpected(v.reader.error(std::string(kSingleKey)));
  return std::move(**key);
}

Result<std::string> read_variant_name(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (!v.is_object()) return std::unexpected(invalid_type(v, "string or map"));
  // Tested before begin() is used, since an empty object has no first member to look at.
  if (v.size() != 1) return make_error(std::string(kSingleKey));
  const auto member = v.begin();
  if (!member.value().is_null()) return std::unexpected(invalid_type(member.value(), "null"));
  return member.key();
}

// A script's object form names the variant by its one own property; the
// property's value is not looked at.
Result<std::string> read_variant_name(const ScriptValue& v) {
  if (v.kind() == Kind::String) return v.text();
  if (v.kind() != Kind::Object) return std::unexpected(invalid_type(v, "string or map"));
  const ScriptProperty* only = nullptr;
  std::size_t own = 0;
  for (const ScriptProperty& p : v.properties()) {
    if (p.inherited) continue;
    ++own;
    only = &p;
  }
  // This also guards the dereference below: only is null while own is 0. Inherited properties were
  // passed over, so an object with one own property Left gives Left whatever its prototype
  // carries.
  if (own != 1) return make_error(std::string(kSingleKey));
  return only->key;
}

Status skip(TextValue v) { return v.reader.skip_value(); }

}  // namespace korvel::map::form
