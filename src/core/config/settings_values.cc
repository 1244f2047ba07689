// Text forms of the settings' identifier and time values.

#include <cctype>

#include <boost/uuid/uuid_io.hpp>
#include <fmt/format.h>

#include "core/config/json_record.h"
#include "base/hex.h"
#include "core/config/settings.h"

namespace korvel::config {
namespace {

bool read_digits(std::string_view s, std::size_t pos, std::size_t count, int& out) {
  if (pos + count > s.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

Result<UtcTime> parse_rfc3339(std::string_view s) {
  using namespace std::chrono;
  auto bad = [&] { return make_error(fmt::format("invalid RFC 3339 date and time: \"{}\"", s)); };
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  if (!read_digits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !read_digits(s, 5, 2, mo) || s[7] != '-' ||
      !read_digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !read_digits(s, 11, 2, h) ||
      s[13] != ':' || !read_digits(s, 14, 2, mi) || s[16] != ':' || !read_digits(s, 17, 2, sec)) {
    return bad();
  }
  const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!date.ok() || h > 23 || mi > 59 || sec > 59) return bad();

  std::size_t pos = 19;
  std::int64_t frac_ns = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    const std::size_t start = pos;
    std::int64_t scale = 100000000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      frac_ns += (s[pos] - '0') * scale;  // digits past nanoseconds are dropped
      scale /= 10;
      ++pos;
    }
    if (pos == start) return bad();
  }
  if (pos >= s.size()) return bad();
  int offset_minutes = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    int oh = 0, om = 0;
    if (!read_digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !read_digits(s, pos + 4, 2, om) ||
        oh > 23 || om > 59) {
      return bad();
    }
    offset_minutes = (oh * 60 + om) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return bad();
  }
  if (pos != s.size()) return bad();
  const auto local = sys_days{date} + hours{h} + minutes{mi} + seconds{sec} + nanoseconds{frac_ns};
  return UtcTime{local - minutes{offset_minutes}};
}

std::string format_rfc3339(UtcTime t) {
  using namespace std::chrono;
  const auto day_start = floor<days>(t);
  const year_month_day date{day_start};
  const hh_mm_ss<nanoseconds> time{t - day_start};
  const auto ns = time.subseconds().count();
  std::string frac;
  if (ns % 1'000'000 == 0 && ns != 0) {
    frac = fmt::format(".{:03}", ns / 1'000'000);
  } else if (ns % 1000 == 0 && ns != 0) {
    frac = fmt::format(".{:06}", ns / 1000);
  } else if (ns != 0) {
    frac = fmt::format(".{:09}", ns);
  }
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count(), frac);
}

Result<AreaId> parse_uuid(std::string_view text) {
  std::string_view s = text;
  if (s.starts_with("urn:uuid:")) s.remove_prefix(9);
  else if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
  const bool hyphenated = s.size() == 36;
  if (!hyphenated && s.size() != 32) return make_error(fmt::format("invalid UUID: \"{}\"", text));
  AreaId id{};
  std::size_t byte = 0;
  for (std::size_t i = 0; i < s.size();) {
    if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (s[i] != '-') return make_error(fmt::format("invalid UUID: \"{}\"", text));
      ++i;
      continue;
    }
    const int hi = hex_value(s[i]);
    const int lo = i + 1 < s.size() ? hex_value(s[i + 1]) : -1;
    if (hi < 0 || lo < 0) return make_error(fmt::format("invalid UUID: \"{}\"", text));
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
