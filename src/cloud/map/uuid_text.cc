/*
 * Turns UUID text into its 16 bytes and back. Parsing picks one of four written forms by exact
 * length, and all of them come down to 32 hex digits read by one routine. Only when that fails
 * does a second pass over the text work out the message, so that pass may assume the text is no
 * valid UUID.
 */
#include "cloud/map/uuid_text.h"

#include <array>

#include <boost/uuid/uuid_io.hpp>
#include <fmt/format.h>

#include "base/debug_quote.h"

namespace korvel::map {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Start of each hyphenated group; a hyphen stands just before groups 1 to 4.
constexpr std::array<std::size_t, 5> kGroupStarts{0, 9, 14, 19, 24};
constexpr std::array<std::size_t, 5> kGroupLengths{8, 4, 4, 4, 12};

// Needs at least 32 characters, which the callers ensure. A failure can leave the first bytes of
// out already written.
bool parse_simple(std::string_view s, boost::uuids::uuid& out) {
  for (std::size_t i = 0; i < 16; ++i) {
    const int hi = hex_value(s[2 * i]);
    const int lo = hex_value(s[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.data[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return true;
}

bool parse_hyphenated(std::string_view s, boost::uuids::uuid& out) {
  if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return false;
  char digits[32];
  std::size_t n = 0;
  for (const std::size_t start : kGroupStarts) {
    // The last group runs from 24 to 36; the others take 8 or 4 characters, so digits receives
    // exactly 32.
    const std::size_t end = start == 24 ? 36 : start + (start == 0 ? 8 : 4);
    for (std::size_t i = start; i < end; ++i) digits[n++] = s[i];
  }
  return parse_simple(std::string_view(digits, 32), out);
}

// Why a text that failed to parse is no UUID, judged on the text without its
// braces or prefix. Positions are counted from 1 over the whole text.
std::string failure_detail(std::string_view text) {
  std::string_view body = text;
  std::size_t offset = 0;
  bool simple = true;
  if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
    body = text.substr(1, text.size() - 2);
    offset = 1;
    simple = false;
  } else if (text.starts_with("urn:uuid:")) {
    body = text.substr(9);
    offset = 9;
    simple = false;
  }
  std::size_t hyphens = 0;
  std::array<std::size_t, 4> hyphen_at{};
  for (std::size_t i = 0; i < body.size(); ++i) {
    const auto byte = static_cast<unsigned char>(body[i]);
    if (byte == '-') {
      // Hyphens past the fourth are counted but not stored, as any count other than 4 is reported
      // before the positions are used.
      if (hyphens < 4) hyphen_at[hyphens] = i;
      ++hyphens;
    } else if (byte >= 0x80 || hex_value(body[i]) < 0) {
      // A character of several bytes is shown whole.
      std::size_t len = 1;
      if (byte >= 0xf0) len = 4;
      else if (byte >= 0xe0) len = 3;
      else if (byte >= 0xc0) len = 2;
      const std::string_view shown = body.substr(i, len);
      if (!text::is_valid_utf8(shown)) return "non-UTF8 input";
      // Positions count bytes: a "g" right after "urn:uuid:" has i 0 and offset 9, so it is
      // reported at 10.
      return fmt::format(
          "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `{}` at {}",
          shown, i + offset + 1);
    }
  }
  // Only a bare text is measured against 32; 32 digits in braces have no hyphens and are reported
  // as one group instead of 5.
  if (hyphens == 0 && simple) {
    return fmt::format("invalid length: expected length 32 for simple format, found {}", text.size());
  }
  if (hyphens != 4) return fmt::format("invalid group count: expected 5, found {}", hyphens + 1);
  for (std::size_t g = 0; g < 4; ++g) {
    // Groups are checked from the left, so all earlier hyphens are in place and the subtraction
    // cannot wrap. A first hyphen at 7 gives group 0, expected 8, found 7.
    if (hyphen_at[g] != kGroupStarts[g + 1] - 1) {
      return fmt::format("invalid group length in group {}: expected {}, found {}", g, kGroupLengths[g],
                         hyphen_at[g] - kGroupStarts[g]);
    }
  }
  return fmt::format("invalid group length in group 4: expected 12, found {}", body.size() - kGroupStarts[4]);
}

}  // namespace

Result<boost::uuids::uuid> parse_uuid_text(std::string_view text) {
  boost::uuids::uuid id{};
  bool ok = false;
  // The longer lengths are the 36 hyphenated characters plus two braces (38) or the nine of the
  // prefix (45). The prefix must be in lower case.
  if (text.size() == 32) {
    ok = parse_simple(text, id);
  } else if (text.size() == 36) {
    ok = parse_hyphenated(text, id);
  } else if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    ok = parse_hyphenated(text.substr(1, 36), id);
  } else if (text.size() == 45 && text.starts_with("urn:uuid:")) {
    ok = parse_hyphenated(text.substr(9), id);
  }
  if (ok) return id;
  return make_error("UUID parsing failed: " + failure_detail(text));
}

// Gives the lower-case hyphenated form, so capitals, braces and prefix do not survive a round
// trip.
std::string uuid_text(const boost::uuids::uuid& id) { return boost::uuids::to_string(id); }

}  // namespace korvel::map
