/*
 * Reads npm-style version ranges and tests versions against them. A range is a list of
 * alternatives split at "||", each a set of bounds that must all hold; parse rewrites every
 * operator and partial version into such plain comparisons. matches then needs no knowledge of the
 * syntax and accepts a version as soon as one set does. Pre-releases pass an extra check in
 * set_matches. parse_range_or_tag tries a range first and falls back to a tag name.
 */
#include "script/package/npm_range.h"

#include <charconv>

#include <fmt/format.h>

namespace korvel::script::package {
namespace {

// A version as a range writes it: any part may be missing or a wildcard.
struct Partial {
  // No value means the part was left out or was a wildcard. Once one part has no value, the later
  // ones have none either, so a set patch implies a set major and minor.
  std::optional<std::uint64_t> major, minor, patch;
  std::string pre;
};

bool is_wild(std::string_view part) { return part == "x" || part == "X" || part == "*"; }

Result<std::optional<std::uint64_t>> number_part(std::string_view part, std::string_view whole) {
  if (is_wild(part)) return std::optional<std::uint64_t>();
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  // The whole part must be digits: an empty part, trailing letters, a sign or a number too large
  // for 64 bits is an error. That differs from a wildcard, which succeeds without a value.
  if (part.empty() || ec != std::errc() || end != part.data() + part.size()) {
    return make_error(fmt::format("invalid version {}", whole));
  }
  return std::optional(value);
}

Result<Partial> parse_partial(std::string_view text) {
  const std::string_view whole = text;
  if (text.starts_with('v') || text.starts_with('V')) text.remove_prefix(1);
  Partial out;
  if (text.empty() || is_wild(text)) return out;
  std::string_view core = text;
  // The build suffix has to go before the dash is looked for, because it may hold dashes itself:
  // "1.2.3+a-b" has no pre-release.
  const std::size_t plus = core.find('+');
  if (plus != std::string_view::npos) core = core.substr(0, plus);
  const std::size_t dash = core.find('-');
  if (dash != std::string_view::npos) {
    out.pre = std::string(core.substr(dash + 1));
    core = core.substr(0, dash);
    if (out.pre.empty()) return make_error(fmt::format("invalid version {}", whole));
  }
  std::optional<std::uint64_t>* parts[] = {&out.major, &out.minor, &out.patch};
  std::size_t index = 0;
  bool wild = false;
  // Running while start equals the size makes a trailing dot yield one more, empty part, so "1."
  // is refused. Parts after a wildcard are ignored but must still be well formed.
  for (std::size_t start = 0; start <= core.size(); ++index) {
    if (index == 3) return make_error(fmt::format("invalid version {}", whole));
    std::size_t dot = core.find('.', start);
    if (dot == std::string_view::npos) dot = core.size();
    auto value = number_part(core.substr(start, dot - start), whole);
    if (!value) return std::unexpected(value.error());
    // Nothing after a wildcard counts ("1.x.3" is "1.x").
    if (!wild) *parts[index] = *value;
    if (!*value) wild = true;
    start = dot + 1;
  }
  // A pre-release needs all three numbers: "1.2-beta" and "1.x.3-beta" are both refused.
  if (!out.pre.empty() && !out.patch) return make_error(fmt::format("invalid version {}", whole));
  return out;
}

Version make(std::uint64_t major, std::uint64_t minor, std::uint64_t patch, std::string pre = {}) {
  Version v;
  v.major = major;
  v.minor = minor;
  v.patch = patch;
  v.pre = std::move(pre);
  return v;
}

// The lowest version of all: "0.0.0-0" sorts below every pre-release of 0.0.0.
Version floor_of(std::uint64_t major, std::uint64_t minor, std::uint64_t patch) { return make(major, minor, patch, "0"); }

}  // namespace

Result<NpmRange> NpmRange::parse(std::string_view text) {
  NpmRange range;
  const auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  };
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = text.find("||", start);
    const std::string_view alternative = trim(text.substr(start, bar == std::string_view::npos ? text.npos : bar - start));
    // A set left without bounds accepts every release. Empty text ends that way, and so does the
    // empty alternative after a trailing "||".
    Set set;
    std::vector<std::string_view> words;
    for (std::size_t at = 0; at < alternative.size();) {
      while (at < alternative.size() && alternative[at] == ' ') ++at;
      std::size_t end = alternative.find(' ', at);
      if (end == std::string_view::npos) end = alternative.size();
      if (end > at) words.push_back(alternative.substr(at, end - at));
      at = end;
    }
    // An operator written apart from its version (">= 1.2") joins it.
    std::vector<std::string> joined;
    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::string_view w = words[i];
      const bool bare_op = w == ">" || w == ">=" || w == "<" || w == "<=" || w == "=" || w == "~" || w == "^";
      if (bare_op && i + 1 < words.size()) {
        joined.push_back(std::string(w) + std::string(words[++i]));
      } else {
        joined.emplace_back(w);
      }
    }
    // Hyphen range. Missing parts of the low end become zero, while a partial high end takes in
    // everything it covers: "1.2 - 2.3" becomes >=1.2.0 and <2.4.0-0. A full high end is included
    // itself, and a wildcard one sets no upper bound.
    if (joined.size() == 3 && joined[1] == "-") {
      auto low = parse_partial(joined[0]);
      auto high = parse_partial(joined[2]);
      if (!low) return std::unexpected(low.error());
      if (!high) return std::unexpected(high.error());
      set.push_back({Op::GreaterEq, make(low->major.value_or(0), low->minor.value_or(0), low->patch.value_or(0), low->pre)});
      if (high->major) {
        if (!high->minor) {
          set.push_back({Op::Less, floor_of(*high->major + 1, 0, 0)});
        } else if (!high->patch) {
          set.push_back({Op::Less, floor_of(*high->major, *high->minor + 1, 0)});
        } else {
          set.push_back({Op::LessEq, make(*high->major, *high->minor, *high->patch, high->pre)});
        }
      }
    } else {
      for (const std::string& word : joined) {
        std::string_view w = word;
        std::string_view op;
        // Longer operators come before their own prefixes; otherwise ">=1" would be taken as ">"
        // followed by the unreadable version "=1".
        for (std::string_view candidate : {">=", "<=", ">", "<", "=", "~>", "~", "^"}) {
          if (w.starts_with(candidate)) {
            op = candidate;
            break;
          }
        }
        w.remove_prefix(op.size());
        auto p = parse_partial(w);
        if (!p) return std::unexpected(p.error());
        if (!p->major) {
          // "*", ">=*": any release; "<*", ">*": nothing at all.
          if (op == "<" || op == ">") set.push_back({Op::Less, floor_of(0, 0, 0)});
          continue;
        }
        const std::uint64_t M = *p->major;
        const std::uint64_t m = p->minor.value_or(0);
        const std::uint64_t n = p->patch.value_or(0);
        const Version low = make(M, m, n, p->pre);
        if (op == "^") {
          set.push_back({Op::GreaterEq, low});
          // The upper bound raises the leftmost part that is not zero, or the last one given if
          // all are zero. ^1.2.3 stops below 2.0.0-0, ^0.2.3 below 0.3.0-0 and ^0.0.3 below
          // 0.0.4-0; ^0.0 stops below 0.1.0-0 and ^0 below 1.0.0-0. Ending at "-0" keeps out
          // pre-releases of the next version, which sort below its release.
          if (M > 0 || !p->minor) {
            set.push_back({Op::Less, floor_of(M + 1, 0, 0)});
          } else if (m > 0 || !p->patch) {
            set.push_back({Op::Less, floor_of(0, m + 1, 0)});
          } else {
            set.push_back({Op::Less, floor_of(0, 0, n + 1)});
          }
        } else if (op == "~" || op == "~>") {
          set.push_back({Op::GreaterEq, low});
          // Patch releases may vary when a minor is given, otherwise minors may too: ~1.2.3 stops
          // below 1.3.0-0, ~1 below 2.0.0-0.
          set.push_back({Op::Less, p->minor ? floor_of(M, m + 1, 0) : floor_of(M + 1, 0, 0)});
        } else if (op == ">") {
          // A partial version stands for all it covers, so the range starts after the whole block:
          // ">1" is >=2.0.0 and ">1.2" is >=1.3.0. Only a full version gives a strict comparison.
          if (!p->minor) {
            set.push_back({Op::GreaterEq, make(M + 1, 0, 0)});
          } else if (!p->patch) {
            set.push_back({Op::GreaterEq, make(M, m + 1, 0)});
          } else {
            set.push_back({Op::Greater, low});
          }
        } else if (op == ">=") {
          set.push_back({Op::GreaterEq, low});
        } else if (op == "<") {
          set.push_back({Op::Less, p->patch ? low : floor_of(M, m, 0)});
        } else if (op == "<=") {
          // The whole block is included here: "<=1.2" becomes <1.3.0-0, so 1.2.9 matches.
          if (!p->minor) {
            set.push_back({Op::Less, floor_of(M + 1, 0, 0)});
          } else if (!p->patch) {
            set.push_back({Op::Less, floor_of(M, m + 1, 0)});
          } else {
            set.push_back({Op::LessEq, low});
          }
        } else if (p->patch) {
          set.push_back({Op::Equal, low});
        } else {
          // A partial version, bare or after "=", is a span: "1.2" covers 1.2.0 up to, but not
          // including, 1.3.0-0.
          set.push_back({Op::GreaterEq, low});
          set.push_back({Op::Less, p->minor ? floor_of(M, m + 1, 0) : floor_of(M + 1, 0, 0)});
        }
      }
    }
    range.sets_.push_back(std::move(set));
    if (bar == std::string_view::npos) break;
    start = bar + 2;
  }
  // exact_ is set only if the entire range came down to one Equal bound, as with "1.2.3" or
  // "=1.2.3". A second alternative leaves it unset, even if it repeats the same version.
  if (range.sets_.size() == 1 && range.sets_[0].size() == 1 && range.sets_[0][0].op == Op::Equal) {
    range.exact_ = range.sets_[0][0].version;
  }
  return range;
}

// Every bound must hold, and a pre-release must also share its three numbers with a bound that
// names one. With ">=1.2.3-beta.1 <2.0.0", 1.2.3-beta.2 passes, while 1.3.0-beta.1 satisfies both
// bounds and is still refused. An empty set therefore accepts releases but no pre-release.
bool NpmRange::set_matches(const Set& set, const Version& version) {
  for (const Bound& bound : set) {
    const auto order = compare_precedence(version, bound.version);
    bool ok = false;
    switch (bound.op) {
      case Op::Less: ok = order < 0; break;
      case Op::LessEq: ok = order <= 0; break;
      case Op::Greater: ok = order > 0; break;
      case Op::GreaterEq: ok = order >= 0; break;
      case Op::Equal: ok = order == 0; break;
    }
    if (!ok) return false;
  }
  if (version.pre.empty()) return true;
  // A pre-release is admitted only by a bound of its own major.minor.patch
  // that has one too (the "-0" floors the range builds are not such bounds).
  for (const Bound& bound : set) {
    const Version& b = bound.version;
    if (b.pre.empty() || (b.pre == "0" && bound.op == Op::Less)) continue;
    if (b.major == version.major && b.minor == version.minor && b.patch == version.patch) return true;
  }
  return false;
}

// The pre-release check is made within each set, so a pre-release named in one alternative does
// not open another to it.
bool NpmRange::matches(const Version& version) const {
  for (const Set& set : sets_) {
    if (set_matches(set, version)) return true;
  }
  return false;
}

// Text that reads as a range is never a tag, so "v1" and "x" are ranges and "latest" is a tag. A
// tag must start with a letter and hold only letters, digits, '.', '_' and '-'; for other text,
// such as "^foo", the range's error is returned.
Result<std::variant<NpmRange, DistTag>> parse_range_or_tag(std::string_view text) {
  auto range = NpmRange::parse(text);
  if (range) return std::variant<NpmRange, DistTag>(std::move(*range));
  const bool name = !text.empty() && ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z')) &&
                    text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") ==
                        std::string_view::npos;
  if (name && !is_wild(text)) return std::variant<NpmRange, DistTag>(DistTag{std::string(text)});
  return std::unexpected(range.error());
}

}  // namespace korvel::script::package
