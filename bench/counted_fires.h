#pragma once

// The JavaScript body the whole-session trigger benchmarks give their
// triggers: it counts the fires and the length of what each read from its
// captures (the first group, or the whole match of a pattern without one),
// so a benchmark can tell that every fire came with the right captures. A
// last trigger shows both; each pattern run alone over the corpus says what
// they must be.

#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/automation/pattern.h"
#include "game_corpus.h"

namespace bench {

// As an inline body, `matches` is the global; as the body of a function
// given to createTrigger, `(matches) => { … }`, it is the argument.
inline constexpr std::string_view kCountBody =
    "globalThis.fired = (globalThis.fired ?? 0) + 1; "
    "globalThis.read = (globalThis.read ?? 0) + (matches[1] ?? matches[0]).length;";
inline constexpr std::string_view kShowCount = "echo(`Fired: ${globalThis.fired ?? 0} read ${globalThis.read ?? 0}`);";
inline constexpr std::string_view kFiredPrefix = "Fired: ";

struct Fires {
  std::size_t fires = 0;
  std::size_t read = 0;  // UTF-16 units, as JavaScript counts a string's length
  bool operator==(const Fires&) const = default;
};

// The counts shown by the last trigger, from its line.
inline std::optional<Fires> told_fires(std::string_view line) {
  if (!line.starts_with(kFiredPrefix)) return std::nullopt;
  const std::string text(line.substr(kFiredPrefix.size()));
  char* end = nullptr;
  Fires told;
  told.fires = std::strtoull(text.c_str(), &end, 10);
  const std::string_view rest(end);
  if (!rest.starts_with(" read ")) return std::nullopt;
  told.read = std::strtoull(end + 6, nullptr, 10);
  return told;
}

inline std::size_t utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  for (const unsigned char c : utf8) {
    if ((c & 0xC0) != 0x80) ++units;  // a character starts
    if (c >= 0xF0) ++units;           // beyond the first plane: two units
  }
  return units;
}

// What the bodies must count over `lines` lines of the corpus, from each
// pattern run alone.
inline Fires expected_fires(const std::vector<CorpusLine>& corpus, std::size_t lines,
                            const std::vector<std::string>& patterns) {
  Fires total;
  const std::size_t rounds = lines / corpus.size();
  const std::size_t rest = lines % corpus.size();
  for (const std::string& pattern : patterns) {
    auto regex = korvel::automation::compile_pattern(pattern);
    if (!regex) std::exit(1);
    for (std::size_t i = 0; i < corpus.size(); ++i) {
      const std::size_t times = rounds + (i < rest ? 1 : 0);
      if (times == 0) continue;
      const std::string_view text = corpus[i].text;
      const auto groups = (*regex)->find(text);
      if (!groups) continue;
      const auto read = groups->group(text, groups->size() > 1 ? 1 : 0);
      total.fires += times;
      total.read += times * utf16_length(read.value_or(std::string_view()));
    }
  }
  return total;
}

}  // namespace bench
