#include "core/automation/pattern_set.h"

#include <algorithm>
#include <bitset>
#include <utility>

#include <fmt/format.h>

#include "base/log.h"

namespace korvel::automation {

namespace {

re2::RE2::Options set_options(std::int64_t memory_budget) {
  re2::RE2::Options options = pattern_options();
  options.set_max_mem(memory_budget);
  return options;
}

// Whether every match of `syntax` (RE2 syntax, default flags) starts at the
// start of the text: it opens with "^" (the start of the text, since no flag
// can come first), the anchor is not repeated, and no alternation at the top
// level leads around it. Anything unclear counts as not anchored. Such
// patterns go into sets searched at the start only, which give up at the
// first byte that no pattern can begin with instead of scanning the line.
bool anchored_at_start(std::string_view syntax) {
  const std::size_t n = syntax.size();
  if (n == 0 || syntax[0] != '^') return false;
  // A repetition right after the anchor, or after flag settings such as
  // "(?i)" that follow it, applies to the anchor and may drop it.
  std::size_t next = 1;
  while (syntax.substr(next).starts_with("(?")) {
    const std::size_t close = syntax.find_first_not_of("imsU-", next + 2);
    if (close == std::string_view::npos || syntax[close] != ')') break;
    next = close + 1;
  }
  if (next < n && std::string_view("*+?{").find(syntax[next]) != std::string_view::npos) return false;
  int depth = 0;
  for (std::size_t i = 1; i < n; ++i) {
    const char c = syntax[i];
    if (c == '\\') {
      if (i + 1 < n && syntax[i + 1] == 'Q') {
        const std::size_t end = syntax.find("\\E", i + 2);
        if (end == std::string_view::npos) return depth == 0;  // quoted to the end
        i = end + 1;
      } else {
        ++i;
      }
      continue;
    }
    if (c == '[') {
      std::size_t j = i + 1;
      if (j < n && syntax[j] == '^') ++j;
      if (j < n && syntax[j] == ']') ++j;  // a leading ']' is a member
      for (; j < n && syntax[j] != ']'; ++j) {
        if (syntax[j] == '\\') {
          ++j;
        } else if (syntax[j] == '[' && j + 1 < n && syntax[j + 1] == ':') {
          const std::size_t end = syntax.find(":]", j + 2);
          if (end == std::string_view::npos) return false;
          j = end + 1;
        }
      }
      if (j >= n) return false;
      i = j;
      continue;
    }
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth < 0) return false;
    } else if (c == '|' && depth == 0) {
      return false;
    }
  }
  return depth == 0;
}

// Whether a flag group turns on case folding somewhere in `syntax`; the
// first bytes of such a pattern are not worth working out.
bool folds_case(std::string_view syntax) {
  for (std::size_t at = syntax.find("(?"); at != std::string_view::npos; at = syntax.find("(?", at + 2)) {
    for (std::size_t i = at + 2; i < syntax.size() && syntax[i] != ':' && syntax[i] != ')'; ++i) {
      if (syntax[i] == 'i') return true;
    }
  }
  return false;
}

// Marks the bytes a match of the start-anchored pattern can begin with; all
// of them when that is not known or the pattern can match nothing at all.
void mark_first_bytes(const std::string& syntax, std::bitset<256>& bytes) {
  if (!folds_case(syntax)) {
    const re2::RE2 regex(syntax, pattern_options());
    std::string min;
    std::string max;
    // Every match lies between min and max, so its first byte lies between
    // theirs; an empty min admits the empty match, an empty max no bound.
    if (regex.ok() && regex.PossibleMatchRange(&min, &max, 1) && !min.empty()) {
      const auto low = static_cast<unsigned char>(min[0]);
      const unsigned high = max.empty() ? 255u : static_cast<unsigned char>(max[0]);
      for (unsigned b = low; b <= high; ++b) bytes.set(b);
      return;
    }
  }
  bytes.set();
}

void sort_unique(std::vector<std::uint32_t>& v) {
  if (v.size() < 2) return;
  std::ranges::sort(v);
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace

bool PatternSet::Single::matches(std::string_view text) const {
  if (literal) return text.find(*literal) != std::string_view::npos;
  return re2::RE2::PartialMatch(text, *regex);
}

Result<PatternSet::Single> PatternSet::make_single(std::uint32_t index) const {
  Single single;
  single.index = index;
  single.literal = literals_[index];
  if (!single.literal) {
    auto regex = compile_pattern(pattern_texts_[index]);
    if (!regex) return make_error(fmt::format("invalid pattern: {}", pattern_texts_[index]));
    single.regex = std::move(*regex);
  }
  return single;
}

Result<PatternSet> PatternSet::build(std::vector<std::string> pattern_texts,
                                     std::int64_t memory_budget) {
  PatternSet result;
  result.pattern_texts_ = std::move(pattern_texts);
  const std::size_t count = result.pattern_texts_.size();
  result.literals_.resize(count);

  std::vector<std::string> syntax(count);
  std::vector<std::uint32_t> anywhere;
  std::vector<std::uint32_t> at_start;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string& text = result.pattern_texts_[i];
    if (auto literal = as_literal(text)) {
      syntax[i] = re2::RE2::QuoteMeta(*literal);
      result.literals_[i] = std::move(literal);
      result.literal_positions_.push_back(i);
    } else {
      syntax[i] = to_re2_syntax(text);
    }
    (anchored_at_start(syntax[i]) ? at_start : anywhere).push_back(i);
  }
  for (auto [indices, anchor] : {std::pair{&anywhere, re2::RE2::UNANCHORED}, std::pair{&at_start, re2::RE2::ANCHOR_START}}) {
    if (auto added = result.add_chunks(syntax, std::move(*indices), anchor, memory_budget); !added) {
      return std::unexpected(std::move(added.error()));
    }
  }
  for (const Chunk& chunk : result.chunks_) {
    for (const std::uint32_t index : chunk.positions) {
      if (!result.literals_[index]) result.regex_positions_.push_back(index);
    }
  }
  sort_unique(result.regex_positions_);
  std::ranges::sort(result.fallback_, {}, &Single::index);
  result.slow_paths_.resize(result.chunks_.size());
  return result;
}

Status PatternSet::add_chunks(const std::vector<std::string>& syntax,
                              std::vector<std::uint32_t> indices, re2::RE2::Anchor anchor,
                              std::int64_t memory_budget) {
  if (indices.empty()) return {};
  auto set = std::make_unique<re2::RE2::Set>(set_options(memory_budget), anchor);
  std::vector<std::uint32_t> accepted;
  accepted.reserve(indices.size());
  for (const std::uint32_t index : indices) {
    if (set->Add(syntax[index], nullptr) < 0) {
      // The set's parser refused what the engine accepted alone: test it alone.
      auto single = make_single(index);
      if (!single) return std::unexpected(std::move(single.error()));
      fallback_.push_back(std::move(*single));
      continue;
    }
    accepted.push_back(index);
  }
  if (accepted.empty()) return {};
  if (set->Compile()) {
    Chunk chunk{std::move(set), std::move(accepted), {}};
    if (anchor == re2::RE2::ANCHOR_START) {
      std::bitset<256> bytes;
      for (const std::uint32_t index : chunk.positions) mark_first_bytes(syntax[index], bytes);
      if (!bytes.all()) chunk.first_bytes = bytes;
    }
    chunks_.push_back(std::move(chunk));
    return {};
  }
  // Over the memory budget: halve until every part fits.
  if (accepted.size() == 1) {
    auto single = make_single(accepted.front());
    if (!single) return std::unexpected(std::move(single.error()));
    fallback_.push_back(std::move(*single));
    return {};
  }
  const auto middle = accepted.begin() + static_cast<std::ptrdiff_t>(accepted.size() / 2);
  std::vector<std::uint32_t> first(accepted.begin(), middle);
  std::vector<std::uint32_t> second(middle, accepted.end());
  if (auto added = add_chunks(syntax, std::move(first), anchor, memory_budget); !added) return added;
  return add_chunks(syntax, std::move(second), anchor, memory_budget);
}

void PatternSet::match_chunk_slowly(std::size_t chunk, std::string_view text,
                                    std::vector<std::uint32_t>& out) const {
  std::vector<Single>& singles = slow_paths_[chunk];
  if (singles.empty()) {
    logger("korvel_core::session::runtime::trigger")
        ->warn("Pattern set ran out of DFA memory; testing {} patterns one by one",
               chunks_[chunk].positions.size());
    for (const std::uint32_t index : chunks_[chunk].positions) {
      // Every pattern here compiled when the set was built.
      if (auto single = make_single(index)) singles.push_back(std::move(*single));
    }
  }
  for (const Single& single : singles) {
    if (single.matches(text)) out.push_back(single.index);
  }
}

void PatternSet::matches(std::string_view text, std::vector<std::uint32_t>& out) const {
  out.clear();
  thread_local std::vector<int> hits;
  for (std::size_t c = 0; c < chunks_.size(); ++c) {
    const Chunk& chunk = chunks_[c];
    if (!chunk.may_match(text)) continue;
    re2::RE2::Set::ErrorInfo error{};
    // Most texts match nothing. Asking first without a result list stops at
    // the earliest match and skips the per-call allocation RE2 makes for the
    // list, which otherwise dominates the cost of a line.
    if (!chunk.set->Match(text, nullptr, &error)) {
      if (error.kind != re2::RE2::Set::kNoError) match_chunk_slowly(c, text, out);
      continue;
    }
    hits.clear();
    if (chunk.set->Match(text, &hits, &error)) {
      for (const int hit : hits) out.push_back(chunk.positions[static_cast<std::size_t>(hit)]);
    } else if (error.kind != re2::RE2::Set::kNoError) {
      match_chunk_slowly(c, text, out);
    }
  }
  for (const Single& single : fallback_) {
    if (single.matches(text)) out.push_back(single.index);
  }
  sort_unique(out);
}

bool PatternSet::is_match(std::string_view text) const {
  for (std::size_t c = 0; c < chunks_.size(); ++c) {
    if (!chunks_[c].may_match(text)) continue;
    re2::RE2::Set::ErrorInfo error{};
    if (chunks_[c].set->Match(text, nullptr, &error)) return true;
    if (error.kind != re2::RE2::Set::kNoError) {
      std::vector<std::uint32_t> found;
      match_chunk_slowly(c, text, found);
      if (!found.empty()) return true;
    }
  }
  return std::ranges::any_of(fallback_, [&](const Single& s) { return s.matches(text); });
}

std::vector<std::uint32_t> PatternSet::fallback_positions() const {
  std::vector<std::uint32_t> positions;
  for (const Single& single : fallback_) positions.push_back(single.index);
  return positions;
}

}  // namespace korvel::automation
