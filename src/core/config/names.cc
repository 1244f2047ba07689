#include "core/config/names.h"

#include <array>
#include <string>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "base/ascii.h"

namespace korvel::config {
namespace {

constexpr std::size_t kMaxNameChars = 64;

// Decodes one code point at `i`, advancing it; malformed bytes read as U+FFFD
// so they neither count as whitespace nor pass as letters.
UChar32 next_code_point(std::string_view s, std::size_t& i) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto len = static_cast<std::int32_t>(s.size());
  auto pos = static_cast<std::int32_t>(i);
  UChar32 c = 0;
  U8_NEXT(p, pos, len, c);
  i = static_cast<std::size_t>(pos);
  return c < 0 ? 0xFFFD : c;
}

std::size_t count_chars(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) next_code_point(s, i);
  return n;
}

bool is_control(UChar32 c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool is_letter_or_number(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_reserved_stem(std::string_view stem) {
  static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
  for (auto r : kPlain) {
    if (ascii_iequals(stem, r)) return true;
  }
  if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9') {
    return ascii_iequals(stem.substr(0, 3), "COM") || ascii_iequals(stem.substr(0, 3), "LPT");
  }
  return false;
}

std::string lower_full(std::string_view s) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto len = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < len;) {
    UChar32 c = 0;
    U8_NEXT(p, i, len, c);
    if (c < 0) return false;
  }
  return true;
}

std::string_view trim_unicode(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!u_isUWhiteSpace(next_code_point(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t probe = start;
    if (!u_isUWhiteSpace(next_code_point(text, probe)) || probe != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

Status validate_name(std::string_view name) {
  const std::string_view trimmed = trim_unicode(name);
  if (trimmed.empty()) return make_error("Name cannot be empty");
  if (count_chars(trimmed) > kMaxNameChars) {
    return make_error(fmt::format("Name cannot be longer than {} characters", kMaxNameChars));
  }
  for (std::size_t i = 0; i < trimmed.size();) {
    const UChar32 c = next_code_point(trimmed, i);
    switch (c) {
      case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
        return make_error(fmt::format("Name cannot contain '{}'", static_cast<char>(c)));
      default: break;
    }
    if (is_control(c)) return make_error("Name cannot contain control characters");
    if (c != ' ' && u_isUWhiteSpace(c)) return make_error("Name cannot contain tabs or line breaks");
  }
  if (trimmed.front() == '.' || trimmed.back() == '.') {
    return make_error("Name cannot start or end with a '.'");
  }
  const std::string_view stem = trimmed.substr(0, trimmed.find('.'));
  if (is_reserved_stem(stem)) return make_error(fmt::format("'{}' is a reserved name", trimmed));
  return {};
}

bool names_conflict(std::string_view a, std::string_view b) {
  return lower_full(trim_unicode(a)) == lower_full(trim_unicode(b));
}

Status validate_package_name(std::string_view name) {
  const std::string_view trimmed = trim_unicode(name);
  if (trimmed.empty()) return make_error("Package name cannot be empty");
  if (count_chars(trimmed) > kMaxNameChars) {
    return make_error(fmt::format("Package name cannot be longer than {} characters", kMaxNameChars));
  }
  for (std::size_t i = 0; i < trimmed.size();) {
    const UChar32 c = next_code_point(trimmed, i);
    if (!is_letter_or_number(c) && c != '-' && c != '_') {
      return make_error("Package names may only contain letters, digits, '-' and '_'");
    }
  }
  return {};
}

bool is_plain_entry_name(std::string_view name) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size();) {
    const UChar32 c = next_code_point(name, i);
    if (!is_letter_or_number(c) && c != '-' && c != '_') return false;
  }
  return true;
}

std::vector<std::string_view> folder_segments(std::string_view path) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return out;
    path.remove_prefix(slash + 1);
  }
}

}  // namespace korvel::config
