// Text forms of the settings' identifier and time values.

#include <cctype>

#include <boost/uuid/uuid_io.hpp>
#include <fmt/format.h>

#include "core/config/json_record.h"
#include "base/hex.h"
#include "base/utc_time.h"
#include "core/config/settings.h"

namespace korvel::config {

Result<UtcTime> parse_rfc3339(std::string_view s) {
  auto time = parse_utc_time(s, TimeSyntax::Strict);
  if (!time) return make_error(fmt::format("invalid RFC 3339 date and time: \"{}\"", s));
  return *time;
}

std::string format_rfc3339(UtcTime t) { return format_utc_time(t); }

Result<AreaId> parse_uuid(std::string_view text) {
  std::string_view s = text;
  // The braced form is recognised only at 38 characters, 36 plus the two braces, so braces around
  // 32 plain digits fail the length check below. After the urn: prefix either length is accepted.
  if (s.starts_with("urn:uuid:")) s.remove_prefix(9);
  else if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
  const bool hyphenated = s.size() == 36;
  // This check also bounds the writes to id.data: 36 characters less four hyphens, or 32 without
  // any, leave exactly 16 digit pairs for 16 bytes.
  if (!hyphenated && s.size() != 32) return make_error(fmt::format("invalid UUID: \"{}\"", text));
  AreaId id{};
  std::size_t byte = 0;
  for (std::size_t i = 0; i < s.size();) {
    // Hyphens follow groups of 8, 4, 4 and 4 digits. Each group has an even length, so a digit
    // pair never straddles a hyphen.
    if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (s[i] != '-') return make_error(fmt::format("invalid UUID: \"{}\"", text));
      ++i;
      continue;
    }
    const int hi = hex_value(s[i]);
    const int lo = i + 1 < s.size() ? hex_value(s[i + 1]) : -1;
    if (hi < 0 || lo < 0) return make_error(fmt::format("invalid UUID: \"{}\"", text));
    // The first digit is the high half: "a3" gives 10 * 16 + 3 = 163.
    id.data[byte++] = static_cast<std::uint8_t>(hi * 16 + lo);
    i += 2;
  }
  return id;
}

std::string format_uuid(const AreaId& id) { return boost::uuids::to_string(id); }

Status json_record::read_value(const Json& v, boost::uuids::uuid& out) {
  auto s = json_string(v);
  if (!s) return std::unexpected(s.error());
  auto id = parse_uuid(*s);
  if (!id) return std::unexpected(id.error());
  // Assigned only after both steps succeed, so a failed read leaves the caller's value untouched.
  out = *id;
  return {};
}

Status json_record::read_value(const Json& v, std::chrono::sys_time<std::chrono::nanoseconds>& out) {
  auto s = json_string(v);
  if (!s) return std::unexpected(s.error());
  auto t = parse_rfc3339(*s);
  if (!t) return std::unexpected(t.error());
  out = *t;
  return {};
}

}  // namespace korvel::config
