/*
 * Parses versions and version requirements, orders versions and tests them against requirements.
 * The parsers consume a string_view from the front, each helper removing what it accepted, so
 * whatever is left at the end is refused. Ordering is layered: `compare_precedence` handles the
 * numbers and the pre-release, and `operator<=>` adds build metadata as a tie-break. Requirement
 * matching uses precedence alone, so build metadata has no influence there. Each comparator is
 * tested by itself, and `VersionReq::matches` then applies the pre-release rule across all of
 * them.
 */
#include "script/package/semver.h"

#include <charconv>

#include <fmt/format.h>

namespace korvel::script::package {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ident_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// Reads a number at the front of `s` (no leading zero unless it is "0").
Result<std::uint64_t> take_number(std::string_view& s, std::string_view what) {
  std::size_t n = 0;
  while (n < s.size() && is_digit(s[n])) ++n;
  // On any error `s` is left untouched, since the digits are removed only after the value has been
  // read in full.
  if (n == 0) return make_error(fmt::format("expected {} number", what));
  if (n > 1 && s[0] == '0') return make_error(fmt::format("invalid leading zero in {} version number", what));
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + n, value);
  // Digits alone can fail here only by overflow: 18446744073709551615 is accepted, one more is
  // refused.
  if (ec != std::errc() || end != s.data() + n) {
    return make_error(fmt::format("value of {} version number exceeds u64::MAX", what));
  }
  s.remove_prefix(n);
  return value;
}

// Dot-separated identifiers; numeric pre-release identifiers take no leading zero.
Status check_identifiers(std::string_view text, std::string_view what, bool numeric_leading_zero_ok) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    const std::string_view ident = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
    // Catches an empty text as well as a leading, trailing or doubled dot: "a..b" and "a." both
    // end up with an empty segment.
    if (ident.empty()) return make_error(fmt::format("empty identifier segment in {}", what));
    for (const char c : ident) {
      if (!is_ident_char(c)) return make_error(fmt::format("unexpected character '{}' in {}", c, what));
    }
    // Only purely numeric identifiers are held to this: "01" is refused, while "0" and "01a" pass.
    if (!numeric_leading_zero_ok && ident.size() > 1 && ident[0] == '0' && all_digits(ident)) {
      return make_error(fmt::format("invalid leading zero in {} identifier", what));
    }
    if (dot == std::string_view::npos) return {};
    start = dot + 1;
  }
}

// Splits off "-pre" and "+build" from the end of a version text.
Status take_suffixes(std::string_view& s, std::string& pre, std::string& build) {
  // The pre-release must be taken first and stop at the first '+', because a '-' may also occur
  // inside build metadata: in "1.0.0+a-b" the text after the numbers starts with '+', so the whole
  // "a-b" is build metadata.
  if (!s.empty() && s[0] == '-') {
    const std::size_t plus = s.find('+');
    const std::string_view p = s.substr(1, plus == std::string_view::npos ? s.npos : plus - 1);
    if (auto st = check_identifiers(p, "pre-release", false); !st) return st;
    pre = std::string(p);
    s.remove_prefix(1 + p.size());
  }
  if (!s.empty() && s[0] == '+') {
    const std::string_view b = s.substr(1);
    if (auto st = check_identifiers(b, "build metadata", true); !st) return st;
    build = std::string(b);
    s = {};
  }
  return {};
}

// Compares dot-separated identifier lists: numeric ones numerically and below
// alphanumeric ones, which compare byte-wise; a shorter list that is a prefix
// of a longer one is lower.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
  std::size_t ia = 0;
  std::size_t ib = 0;
  for (;;) {
    // An index moves past size() only after the last identifier was consumed, because the step is
    // the end position plus one. For "1" against "1.2" the first round ties, leaving ia = 2 > 1
    // but ib = 2 <= 3, so the shorter list is lower.
    if (ia > a.size() && ib > b.size()) return std::strong_ordering::equal;
    if (ia > a.size()) return std::strong_ordering::less;
    if (ib > b.size()) return std::strong_ordering::greater;
    const std::size_t da = std::min(a.find('.', ia), a.size());
    const std::size_t db = std::min(b.find('.', ib), b.size());
    const std::string_view x = a.substr(ia, da - ia);
    const std::string_view y = b.substr(ib, db - ib);
    const bool nx = all_digits(x);
    const bool ny = all_digits(y);
    std::strong_ordering c = std::strong_ordering::equal;
    if (nx && ny) {
      // Longer digit runs (leading zeros stripped) are larger numbers; build
      // metadata may keep leading zeros, which then order by length.
      const std::string_view tx = x.substr(std::min(x.find_first_not_of('0'), x.size()));
      // Comparing digit text avoids any overflow, as identifiers have no length limit: "9" is
      // below "10" by length, "10" below "12" by bytes. A run of zeros strips to nothing and so
      // sorts below every other number.
      const std::string_view ty = y.substr(std::min(y.find_first_not_of('0'), y.size()));
      c = tx.size() <=> ty.size();
      if (c == 0) c = tx.compare(ty) <=> 0;
      // Keeps "01" and "1" distinct, which the total order, and `operator==` built on it, needs
      // for build metadata.
      if (c == 0) c = x.size() <=> y.size();
    } else if (nx != ny) {
      c = nx ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      c = x.compare(y) <=> 0;
    }
    if (c != 0) return c;
    ia = da + 1;
    ib = db + 1;
  }
}

}  // namespace

Result<Version> Version::parse(std::string_view text) {
  // Quotes the whole input in every error; parsing therefore works on the copy `s` and leaves
  // `text` alone.
  const auto fail = [&](const Error& e) {
    return make_error(fmt::format("invalid semantic version \"{}\": {}", text, e.message()));
  };
  std::string_view s = text;
  Version v;
  auto major = take_number(s, "major");
  if (!major) return fail(major.error());
  if (s.empty() || s[0] != '.') return fail(Error("unexpected end of input while parsing minor version number"));
  s.remove_prefix(1);
  auto minor = take_number(s, "minor");
  if (!minor) return fail(minor.error());
  if (s.empty() || s[0] != '.') return fail(Error("unexpected end of input while parsing patch version number"));
  s.remove_prefix(1);
  auto patch = take_number(s, "patch");
  if (!patch) return fail(patch.error());
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  if (auto st = take_suffixes(s, v.pre, v.build); !st) return fail(st.error());
  if (!s.empty()) return fail(Error(fmt::format("unexpected character '{}' after patch version number", s[0])));
  return v;
}

std::string Version::to_string() const {
  std::string out = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre.empty()) out += "-" + pre;
  if (!build.empty()) out += "+" + build;
  return out;
}

std::strong_ordering compare_precedence(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // true orders above false, so the side without a pre-release is higher: 1.0.0-rc is below 1.0.0.
  // Two releases compare equal.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() <=> b.pre.empty();
  return compare_identifiers(a.pre, b.pre);
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto c = compare_precedence(a, b); c != 0) return c;
  // Same numbers and pre-release: the version without build metadata comes first, so 1.0.0 sorts
  // before 1.0.0+1.
  if (a.build.empty() != b.build.empty()) {
    return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  if (a.build.empty()) return std::strong_ordering::equal;
  return compare_identifiers(a.build, b.build);
}

namespace {

std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool is_wildcard(char c) { return c == '*' || c == 'x' || c == 'X'; }

// Nothing for "*", which accepts every version.
Result<std::optional<Comparator>> parse_comparator(std::string_view text) {
  std::string_view s = trim_spaces(text);
  if (s.empty()) return make_error("empty comparator");
  Comparator c;
  bool explicit_op = true;
  // The two-character operators must be tested before '>' and '<', or ">=1" would be read as '>'
  // followed by a stray "=1".
  if (s.starts_with(">=")) {
    c.op = ReqOp::GreaterEq;
    s.remove_prefix(2);
  } else if (s.starts_with("<=")) {
    c.op = ReqOp::LessEq;
    s.remove_prefix(2);
  } else if (s[0] == '>') {
    c.op = ReqOp::Greater;
    s.remove_prefix(1);
  } else if (s[0] == '<') {
    c.op = ReqOp::Less;
    s.remove_prefix(1);
  } else if (s[0] == '=') {
    c.op = ReqOp::Exact;
    s.remove_prefix(1);
  } else if (s[0] == '~') {
    c.op = ReqOp::Tilde;
    s.remove_prefix(1);
  } else if (s[0] == '^') {
    c.op = ReqOp::Caret;
    s.remove_prefix(1);
  } else {
    explicit_op = false;
  }
  // Spaces are allowed between operator and version, as in ">= 1.2", but not within the version
  // itself.
  s = trim_spaces(s);
  if (s.empty()) return make_error("expected a version after the operator");

  // major, with a wildcard meaning "any".
  if (is_wildcard(s[0])) {
    if (explicit_op) return make_error("unexpected wildcard after an operator");
    // Accepts "*", "*.*" and "x.x.x"; a number after a leading wildcard, as in "*.1", is refused.
    s.remove_prefix(1);
    while (s.size() >= 2 && s[0] == '.' && is_wildcard(s[1])) s.remove_prefix(2);
    if (!s.empty()) return make_error(fmt::format("unexpected character '{}' after wildcard", s[0]));
    return std::optional<Comparator>{};
  }
  auto major = take_number(s, "major");
  if (!major) return std::unexpected(major.error());
  c.major = *major;
  bool wildcard = false;
  // Fills minor and then patch, stopping at the first missing dot. Once a wildcard was seen a
  // number is refused, so "1.*.3" fails, and a set patch always implies a set minor.
  // `Comparator::matches` relies on that when it dereferences `minor`.
  for (auto* part : {&c.minor, &c.patch}) {
    if (s.empty() || s[0] != '.') break;
    s.remove_prefix(1);
    if (!s.empty() && is_wildcard(s[0])) {
      s.remove_prefix(1);
      wildcard = true;
      continue;
    }
    if (wildcard) return make_error("unexpected number after a wildcard");
    auto n = take_number(s, part == &c.minor ? "minor" : "patch");
    if (!n) return std::unexpected(n.error());
    *part = *n;
  }
  if (wildcard) {
    // A wildcard may follow '=' or no operator. This changes the meaning of a bare requirement:
    // "1.2.*" accepts only 1.2.x, whereas "1.2" stays a caret and reaches up to 2.0.0.
    if (explicit_op && c.op != ReqOp::Exact) return make_error("unexpected wildcard after an operator");
    c.op = ReqOp::Wildcard;
  }
  if (!s.empty() && s[0] == '-') {
    if (!c.patch) return make_error("unexpected pre-release in a version without a patch number");
    std::string build;
    // Build metadata is checked for form and then dropped, as a comparator has nowhere to keep it.
    if (auto st = take_suffixes(s, c.pre, build); !st) return std::unexpected(st.error());
  } else if (!s.empty() && s[0] == '+') {
    std::string pre;
    std::string build;
    if (auto st = take_suffixes(s, pre, build); !st) return std::unexpected(st.error());
  }
  if (!s.empty()) return make_error(fmt::format("unexpected character '{}' in version requirement", s[0]));
  return std::optional<Comparator>(std::move(c));
}

// (major, minor, patch, pre) of the comparator with absent parts as zero.
Version lower_bound(const Comparator& c) {
  Version v;
  v.major = c.major;
  v.minor = c.minor.value_or(0);
  v.patch = c.patch.value_or(0);
  v.pre = c.pre;
  return v;
}

bool same_prefix(const Comparator& c, const Version& v) {
  if (v.major != c.major) return false;
  if (c.minor && v.minor != *c.minor) return false;
  if (c.patch && v.patch != *c.patch) return false;
  return true;
}

}  // namespace

bool Comparator::matches(const Version& v) const {
  switch (op) {
    case ReqOp::Wildcard:
      return same_prefix(*this, v);
    case ReqOp::Exact:
      // A partial "=1.2" accepts every 1.2.x. With a patch given, precedence decides, so "=1.2.3"
      // also accepts 1.2.3+build.
      if (!patch) return same_prefix(*this, v);
      return compare_precedence(v, lower_bound(*this)) == 0;
    case ReqOp::Greater:
      // A partial version stands for its whole range, and '>' starts after it: ">1" begins at
      // 2.0.0 and ">1.2" at 1.3.0. Comparing with the zero-filled bound would wrongly let 1.2.1
      // through for ">1.2".
      if (!minor) return v.major > major;
      if (!patch) return v.major > major || (v.major == major && v.minor > *minor);
      return compare_precedence(v, lower_bound(*this)) > 0;
    case ReqOp::GreaterEq:
      return compare_precedence(v, lower_bound(*this)) >= 0;
    case ReqOp::Less:
      // Zero-filling is right here, since the range ends where the partial version begins: "<1.2"
      // stops below 1.2.0.
      return compare_precedence(v, lower_bound(*this)) < 0;
    case ReqOp::LessEq:
      // The mirror of '>': the whole partial range is included, so "<=1.2" accepts 1.2.9.
      if (!minor) return v.major <= major;
      if (!patch) return v.major < major || (v.major == major && v.minor <= *minor);
      return compare_precedence(v, lower_bound(*this)) <= 0;
    case ReqOp::Tilde:
      // Pins major and, when given, minor, leaving patch free: "~1.2.3" accepts 1.2.9 but not
      // 1.3.0, and "~1" accepts any 1.x.
      if (!same_prefix(Comparator{ReqOp::Exact, major, minor, std::nullopt, {}}, v)) return false;
      return compare_precedence(v, lower_bound(*this)) >= 0;
    case ReqOp::Caret:
      if (v.major != major) return false;
      if (!minor) return true;
      // The leftmost non-zero part is held fixed. "^1.2" accepts 1.2.0 up to 2.0.0, "^0.2.3"
      // accepts 0.2.3 up to 0.3.0, and "^0.0.3" accepts patch 3 alone; "^0.0" leaves the patch
      // open.
      if (major > 0) return compare_precedence(v, lower_bound(*this)) >= 0;
      if (v.minor != *minor) return false;
      if (!patch) return true;
      if (*minor > 0) return compare_precedence(v, lower_bound(*this)) >= 0;
      // The comparison still matters with equal patches: "^0.0.3-beta" must refuse 0.0.3-alpha.
      return v.patch == *patch && compare_precedence(v, lower_bound(*this)) >= 0;
  }
  return false;
}

Result<VersionReq> VersionReq::parse(std::string_view text) {
  const auto fail = [&](const Error& e) {
    return make_error(fmt::format("invalid version requirement \"{}\": {}", text, e.message()));
  };
  VersionReq req;
  if (trim_spaces(text).empty()) return fail(Error("empty requirement"));
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    // An empty piece is an error, so "1.2," and ",1.2" are both refused.
    auto c = parse_comparator(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
    if (!c) return fail(c.error());
    // "*" adds no comparator and so puts no limit on the others in the list.
    if (*c) req.comparators.push_back(std::move(**c));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return req;
}

bool VersionReq::matches(const Version& v) const {
  for (const auto& c : comparators) {
    if (!c.matches(v)) return false;
  }
  if (v.pre.empty()) return true;
  for (const auto& c : comparators) {
    // For ">=1.2.3-alpha", 1.2.3-beta passes but 1.3.0-alpha does not, although its precedence is
    // higher. This also keeps 2.0.0-rc out of "<2", whose comparator alone would accept it.
    if (!c.pre.empty() && c.major == v.major && c.minor == v.minor && c.patch == v.patch) return true;
  }
  return false;
}

}  // namespace korvel::script::package
