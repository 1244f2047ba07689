/*
 * Turns single JSON values into the C++ types that record fields hold; the header's record, vector
 * and optional templates call these overloads for each member or element. A reader assigns its
 * output only once the value has been accepted, so a failed read leaves that member as it was.
 * Failures come back as a Status for the caller to pass on.
 */
#include "cloud/wire/wire_record.h"

#include "base/hex.h"
#include "base/utc_time.h"

namespace korvel::cloud::wire {
namespace {

// Wraps the text in a Json string so that json_unexpected describes it as it does any other value.
Error invalid_text(std::string_view text, std::string_view expected) {
  return Error(fmt::format("invalid value: {}, expected {}", json_unexpected(Json(std::string(text))), expected));
}

}  // namespace

Result<UtcTime> parse_rfc3339(std::string_view s) {
  auto time = parse_utc_time(s, TimeSyntax::Strict);
  if (!time) return std::unexpected(invalid_text(s, "an RFC 3339 date and time"));
  return *time;
}

Result<boost::uuids::uuid> parse_uuid(std::string_view text) {
  const auto fail = [&] { return std::unexpected(invalid_text(text, "a UUID")); };
  const bool hyphenated = text.size() == 36;
  // The two lengths are 32 digits, or 32 plus four hyphens. Fixing the length here keeps every
  // text[pos + 1] below in bounds.
  if (!hyphenated && text.size() != 32) return fail();
  boost::uuids::uuid id{};
  std::size_t pos = 0;
  for (std::size_t byte = 0; byte < 16; ++byte) {
    // Hyphens fall between whole bytes: four bytes bring pos to 8, the hyphen moves it to 9, and
    // two more bytes bring it to 13.
    if (hyphenated && (pos == 8 || pos == 13 || pos == 18 || pos == 23)) {
      if (text[pos] != '-') return fail();
      ++pos;
    }
    const int hi = hex_value(text[pos]);
    const int lo = hex_value(text[pos + 1]);
    if (hi < 0 || lo < 0) return fail();
    // The first digit is the high half: "af" gives 10 * 16 + 15 = 175.
    id.data[byte] = static_cast<std::uint8_t>(hi * 16 + lo);
    pos += 2;
  }
  return id;
}

Status read_value(const Json& v, bool& out) {
  auto r = json_bool(v);
  if (!r) return std::unexpected(r.error());
  out = *r;
  return {};
}

Status read_value(const Json& v, std::string& out) {
  auto r = json_string(v);
  if (!r) return std::unexpected(r.error());
  out = std::move(*r);
  return {};
}

Status read_value(const Json& v, std::int64_t& out) {
  auto r = json_integer<std::int64_t>(v);
  if (!r) return std::unexpected(r.error());
  out = *r;
  return {};
}

Status read_value(const Json& v, double& out) {
  // Integers pass too, but those beyond 2^53 may be rounded by the conversion to double.
  if (!v.is_number()) return make_error(fmt::format("invalid type: {}, expected f64", json_unexpected(v)));
  out = v.get<double>();
  return {};
}

Status read_value(const Json& v, boost::uuids::uuid& out) {
  // The type is tested before get_ref, which throws on a mismatch instead of returning a Status.
  if (!v.is_string()) return make_error(fmt::format("invalid type: {}, expected a UUID", json_unexpected(v)));
  auto r = parse_uuid(v.get_ref<const std::string&>());
  if (!r) return std::unexpected(r.error());
  out = *r;
  return {};
}

Status read_value(const Json& v, UtcTime& out) {
  if (!v.is_string()) {
    return make_error(fmt::format("invalid type: {}, expected an RFC 3339 date and time", json_unexpected(v)));
  }
  auto r = parse_rfc3339(v.get_ref<const std::string&>());
  if (!r) return std::unexpected(r.error());
  out = *r;
  return {};
}

Status read_value(const Json& v, Json& out) {
  out = v;
  return {};
}

Status read_value(const Json& v, std::map<std::string, std::string>& out) {
  if (!v.is_object()) return make_error(fmt::format("invalid type: {}, expected a map", json_unexpected(v)));
  // Filled aside and moved out at the end, so a non-string value halfway through leaves no partial
  // map in the output.
  std::map<std::string, std::string> entries;
  for (auto it = v.begin(); it != v.end(); ++it) {
    std::string value;
    if (auto st = read_value(it.value(), value); !st) return st;
    entries[it.key()] = std::move(value);
  }
  out = std::move(entries);
  return {};
}

}  // namespace korvel::cloud::wire
