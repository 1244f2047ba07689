#include "cloud/wire/wire_record.h"

#include "base/hex.h"

namespace korvel::cloud::wire {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// `n` decimal digits at `pos`, or -1.
int digits(std::string_view s, std::size_t pos, std::size_t n) {
  if (pos + n > s.size()) return -1;
  int value = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (!is_digit(s[i])) return -1;
    value = value * 10 + (s[i] - '0');
  }
  return value;
}

Error invalid_text(std::string_view text, std::string_view expected) {
  return Error(fmt::format("invalid value: {}, expected {}", json_unexpected(Json(std::string(text))), expected));
}

}  // namespace

Result<UtcTime> parse_rfc3339(std::string_view s) {
  const auto fail = [&] { return std::unexpected(invalid_text(s, "an RFC 3339 date and time")); };
  // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
  if (s.size() < 20 || s[4] != '-' || s[7] != '-' || s[13] != ':' || s[16] != ':') return fail();
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return fail();
  const int year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
  const int hour = digits(s, 11, 2), minute = digits(s, 14, 2), second = digits(s, 17, 2);
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return fail();
  if (hour > 23 || minute > 59 || second > 60) return fail();
  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok()) return fail();

  std::size_t pos = 19;
  std::int64_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    const std::size_t start = pos;
    std::int64_t scale = 100'000'000;
    while (pos < s.size() && is_digit(s[pos])) {
      nanos += (s[pos] - '0') * scale;  // digits past nanoseconds count for nothing
      scale /= 10;
      ++pos;
    }
    if (pos == start) return fail();
  }
  if (pos >= s.size()) return fail();
  int offset_minutes = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    const int oh = digits(s, pos + 1, 2);
    const int om = digits(s, pos + 4, 2);
    if (oh < 0 || om < 0 || pos + 3 >= s.size() || s[pos + 3] != ':' || oh > 23 || om > 59) return fail();
    offset_minutes = (oh * 60 + om) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return fail();
  }
  if (pos != s.size()) return fail();

  using namespace std::chrono;
  const auto local = sys_days(date) + hours(hour) + minutes(minute) + seconds(second) + nanoseconds(nanos);
  return UtcTime(local - minutes(offset_minutes));
}

Result<boost::uuids::uuid> parse_uuid(std::string_view text) {
  const auto fail = [&] { return std::unexpected(invalid_text(text, "a UUID")); };
  const bool hyphenated = text.size() == 36;
  if (!hyphenated && text.size() != 32) return fail();
  boost::uuids::uuid id{};
  std::size_t pos = 0;
  for (std::size_t byte = 0; byte < 16; ++byte) {
    if (hyphenated && (pos == 8 || pos == 13 || pos == 18 || pos == 23)) {
      if (text[pos] != '-') return fail();
      ++pos;
    }
    const int hi = hex_value(text[pos]);
    const int lo = hex_value(text[pos + 1]);
    if (hi < 0 || lo < 0) return fail();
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

Status read_value(const Json& v, boost::uuids::uuid& out) {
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

}  // namespace korvel::cloud::wire
