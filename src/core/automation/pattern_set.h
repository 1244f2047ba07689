#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <re2/set.h>

#include "base/error.h"
#include "core/automation/pattern.h"

namespace korvel::automation {

// Answers, in one pass over a text, which of many patterns match somewhere in
// it. Plain-text patterns enter the set escaped, next to the regular
// expressions, so one DFA scan covers both kinds; the cost per text barely
// grows with the number of patterns. Patterns anchored at the start of the
// text ("^...") get sets of their own, searched at the start only. A group of patterns whose set does not
// fit the engine's memory budget is split in halves; a pattern that does not
// fit even alone is tested on its own ("fallback").
class PatternSet {
 public:
  // RE2's default budget for one set's program and DFA cache.
  static constexpr std::int64_t kDefaultMemoryBudget = 8 << 20;

  PatternSet() = default;
  PatternSet(PatternSet&&) noexcept = default;
  PatternSet& operator=(PatternSet&&) noexcept = default;

  // A set without patterns; matches nothing.
  static PatternSet empty() { return PatternSet(); }

  // Pattern index = position in the list. Fails only for a pattern that does
  // not compile ("invalid pattern: {}"), which callers rule out by compiling
  // each pattern when its automation is added.
  [[nodiscard]] static Result<PatternSet> build(std::vector<std::string> pattern_texts,
                                                std::int64_t memory_budget = kDefaultMemoryBudget);

  // The indices of the patterns that match somewhere in `text`, ascending and
  // without repeats, written into `out` (cleared first; reuse it across calls).
  void matches(std::string_view text, std::vector<std::uint32_t>& out) const;
  // Whether any pattern matches; stops at the earliest match.
  bool is_match(std::string_view text) const;

  std::size_t size() const { return pattern_texts_.size(); }
  bool is_empty() const { return pattern_texts_.empty(); }
  const std::vector<std::string>& pattern_texts() const { return pattern_texts_; }
  // Pattern indices recognised as plain text, in pattern order.
  const std::vector<std::uint32_t>& literal_positions() const { return literal_positions_; }
  // Pattern indices of regular expressions held by a set, in pattern order.
  const std::vector<std::uint32_t>& regex_positions() const { return regex_positions_; }
  // Pattern indices tested one by one, in pattern order.
  std::vector<std::uint32_t> fallback_positions() const;

 private:
  struct Chunk {
    std::unique_ptr<re2::RE2::Set> set;
    std::vector<std::uint32_t> positions;  // set-internal index → pattern index
    // For a set searched at the start only: the bytes a match can begin
    // with, when not every byte can. A line that begins otherwise skips the
    // search.
    std::optional<std::bitset<256>> first_bytes;

    bool may_match(std::string_view text) const {
      return !first_bytes || text.empty() || first_bytes->test(static_cast<unsigned char>(text.front()));
    }
  };
  // A pattern tested alone: plain text by substring search, else its regex.
  struct Single {
    std::uint32_t index = 0;
    std::optional<std::string> literal;
    Regex regex;

    bool matches(std::string_view text) const;
  };

  Status add_chunks(const std::vector<std::string>& syntax, std::vector<std::uint32_t> indices,
                    re2::RE2::Anchor anchor, std::int64_t memory_budget);
  [[nodiscard]] Result<Single> make_single(std::uint32_t index) const;
  // Tests a chunk pattern by pattern, for when its DFA runs out of memory.
  void match_chunk_slowly(std::size_t chunk, std::string_view text,
                          std::vector<std::uint32_t>& out) const;

  std::vector<std::string> pattern_texts_;
  std::vector<std::optional<std::string>> literals_;  // by pattern index
  std::vector<std::uint32_t> literal_positions_;
  std::vector<std::uint32_t> regex_positions_;
  std::vector<Chunk> chunks_;
  std::vector<Single> fallback_;
  // Per chunk, its patterns compiled one by one; built on the first DFA
  // failure of that chunk only.
  mutable std::vector<std::vector<Single>> slow_paths_;
};

}  // namespace korvel::automation
