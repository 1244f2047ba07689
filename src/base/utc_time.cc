#include "base/utc_time.h"

#include <cstdint>

#include <fmt/format.h>

#include "base/debug_quote.h"

namespace korvel {
namespace {

// Reads the date-time left to right; each failure says which kind of fault
// stopped it.
class TimeScanner {
 public:
  explicit TimeScanner(std::string_view text) : s_(text) {}

  bool digits(std::size_t count, int& out) {
    if (pos_ + count > s_.size()) return fail(kPremature);
    out = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = s_[pos_ + i];
      if (c < '0' || c > '9') return fail(kInvalid);
      out = out * 10 + (c - '0');
    }
    pos_ += count;
    return true;
  }
  bool literal(char c) {
    if (pos_ >= s_.size()) return fail(kPremature);
    if (s_[pos_] != c) return fail(kInvalid);
    ++pos_;
    return true;
  }
  bool at_end() const { return pos_ >= s_.size(); }
  char peek() const { return s_[pos_]; }
  void advance(std::size_t n = 1) { pos_ += n; }
  std::string_view rest() const { return s_.substr(pos_); }
  bool fail(std::string_view why) {
    if (why_.empty()) why_ = why;
    return false;
  }
  std::string_view why() const { return why_; }

  static constexpr std::string_view kPremature = "premature end of input";
  static constexpr std::string_view kInvalid = "input contains invalid characters";
  static constexpr std::string_view kRange = "input is out of range";
  static constexpr std::string_view kTrailing = "trailing input";

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
  std::string_view why_;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] + 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// The offset east of UTC in minutes.
bool read_offset(TimeScanner& in, TimeSyntax syntax, int& minutes) {
  if (in.at_end()) return in.fail(TimeScanner::kPremature);
  const char c = in.peek();
  if (c == 'Z' || c == 'z') {
    in.advance();
    minutes = 0;
    return true;
  }
  if (syntax == TimeSyntax::Relaxed && in.rest().size() >= 3 && ascii_iequal(in.rest().substr(0, 3), "utc")) {
    in.advance(3);
    minutes = 0;
    return true;
  }
  if (c != '+' && c != '-') return in.fail(TimeScanner::kInvalid);
  in.advance();
  int h = 0, m = 0;
  if (!in.digits(2, h) || !in.literal(':') || !in.digits(2, m)) return false;
  if (h > 23 || m > 59) return in.fail(TimeScanner::kRange);
  minutes = (h * 60 + m) * (c == '-' ? -1 : 1);
  return true;
}

}  // namespace

Result<UtcTime> parse_utc_time(std::string_view text, TimeSyntax syntax) {
  using namespace std::chrono;
  TimeScanner in(text);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  auto bad = [&] {
    return make_error(fmt::format("invalid date and time {}: {}", text::debug_quote(text), in.why()));
  };
  if (!in.digits(4, y) || !in.literal('-') || !in.digits(2, mo) || !in.literal('-') || !in.digits(2, d)) return bad();
  if (in.at_end()) {
    (void)in.fail(TimeScanner::kPremature);
    return bad();
  }
  if (const char c = in.peek(); c == 'T' || c == 't' || c == ' ') {
    in.advance();
  } else {
    (void)in.fail(TimeScanner::kInvalid);
    return bad();
  }
  if (!in.digits(2, h) || !in.literal(':') || !in.digits(2, mi) || !in.literal(':') || !in.digits(2, sec)) {
    return bad();
  }
  std::int64_t nanos = 0;
  if (!in.at_end() && in.peek() == '.') {
    in.advance();
    std::int64_t scale = 100'000'000;
    std::size_t count = 0;
    while (!in.at_end() && in.peek() >= '0' && in.peek() <= '9') {
      nanos += (in.peek() - '0') * scale;
      scale /= 10;
      ++count;
      in.advance();
    }
    if (count == 0) {
      (void)in.fail(in.at_end() ? TimeScanner::kPremature : TimeScanner::kInvalid);
      return bad();
    }
  }
  int offset = 0;
  if (!read_offset(in, syntax, offset)) return bad();
  for (const char c : in.rest()) {
    if (syntax == TimeSyntax::Strict || !is_space(c)) {
      (void)in.fail(TimeScanner::kTrailing);
      return bad();
    }
  }
  const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!date.ok() || h > 23 || mi > 59 || sec > 59) {
    (void)in.fail(TimeScanner::kRange);
    return bad();
  }
  // In seconds first: 64-bit nanoseconds span only the years 1677 to 2262,
  // and a time beyond them must be refused, not wrapped.
  const sys_seconds utc_seconds = sys_days{date} + hours{h} + minutes{mi} + seconds{sec} - minutes{offset};
  const auto earliest = ceil<seconds>(UtcTime::min());
  const auto latest = floor<seconds>(UtcTime::max()) - seconds{1};
  if (utc_seconds < earliest || utc_seconds > latest) {
    (void)in.fail(TimeScanner::kRange);
    return bad();
  }
  return UtcTime{utc_seconds} + nanoseconds{nanos};
}

std::string format_utc_time(UtcTime time) {
  using namespace std::chrono;
  const auto day_start = floor<days>(time);
  const year_month_day date{day_start};
  const hh_mm_ss<nanoseconds> clock{time - day_start};
  const auto ns = clock.subseconds().count();
  std::string fraction;
  if (ns != 0 && ns % 1'000'000 == 0) {
    fraction = fmt::format(".{:03}", ns / 1'000'000);
  } else if (ns != 0 && ns % 1000 == 0) {
    fraction = fmt::format(".{:06}", ns / 1000);
  } else if (ns != 0) {
    fraction = fmt::format(".{:09}", ns);
  }
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                     clock.minutes().count(), clock.seconds().count(), fraction);
}

}  // namespace korvel
