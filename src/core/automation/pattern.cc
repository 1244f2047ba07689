#include "core/automation/pattern.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <re2/re2.h>
#include <unicode/utf8.h>

#include "base/ascii.h"
#include "base/log.h"

namespace korvel::automation {

namespace {

bool is_ascii_punct(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}

// Characters that are operators somewhere in RE2's syntax. "]", "}" alone are
// literal to RE2, but declining them keeps this recogniser obviously safe.
bool is_operator(char c) {
  switch (c) {
    case '\\': case '.': case '+': case '*': case '?': case '(': case ')': case '|':
    case '[': case ']': case '{': case '}': case '^': case '$':
      return true;
    default:
      return false;
  }
}

// The options RE2 checks a pattern's syntax with: UTF-8, case-sensitive.
re2::RE2::Options syntax_options() {
  re2::RE2::Options options;
  options.set_encoding(re2::RE2::Options::EncodingUTF8);
  options.set_case_sensitive(true);
  // Failures are reported to the caller as values, not logged by RE2.
  options.set_log_errors(false);
  return options;
}

// Per-thread match state: match data sized for the largest pattern seen, a
// one-pair one for yes/no questions, and a JIT stack larger than the default
// 32 KiB so that deep patterns do not fail on long lines.
struct MatchState {
  pcre2_match_data* groups = nullptr;
  std::uint32_t capacity = 0;
  pcre2_match_data* single = pcre2_match_data_create(1, nullptr);
  pcre2_jit_stack* stack = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
  pcre2_match_context* context = pcre2_match_context_create(nullptr);

  MatchState() { pcre2_jit_stack_assign(context, nullptr, stack); }
  ~MatchState() {
    pcre2_match_data_free(groups);
    pcre2_match_data_free(single);
    pcre2_match_context_free(context);
    pcre2_jit_stack_free(stack);
  }
  MatchState(const MatchState&) = delete;
  MatchState& operator=(const MatchState&) = delete;

  pcre2_match_data* for_groups(std::uint32_t count) {
    if (count > capacity) {
      pcre2_match_data_free(groups);
      capacity = std::max<std::uint32_t>(count, 16);
      groups = pcre2_match_data_create(capacity, nullptr);
    }
    return groups;
  }
};

MatchState& match_state() {
  thread_local MatchState state;
  return state;
}

// A match that ended in an error rather than an answer (a pathological
// pattern hitting the engine's limits) counts as no match. Said a few times,
// not once a line.
void report_match_error(int code) {
  static std::atomic<int> reported{0};
  if (reported.fetch_add(1, std::memory_order_relaxed) >= 5) return;
  PCRE2_UCHAR message[256];
  pcre2_get_error_message(code, message, sizeof message);
  logger("korvel_core::session::runtime::trigger")
      ->warn("A pattern failed to match a line and was taken as not matching: {}",
             reinterpret_cast<const char*>(message));
}

// Whether `source`, compiled to read bytes, matches every text of ASCII as
// its Unicode reading does: it is ASCII itself, and it names no Unicode
// property and no POSIX class, which a caseless pattern reads apart in the
// two ("(?i)[[:upper:]]" takes "s" bytewise, not as the property Lu).
// Escapes of characters beyond ASCII are no obstacle: the bytewise reading
// refuses the ones past one byte (among them those that match an ASCII
// letter when case is ignored), and the others match no ASCII.
bool reads_the_same_on_ascii(std::string_view source) {
  return is_ascii(source) && source.find("[:") == std::string_view::npos &&
         source.find("\\p") == std::string_view::npos && source.find("\\P") == std::string_view::npos;
}

// Compiles `source` as PCRE reads a trigger pattern; null when it does not
// compile, with the engine's code in `error` and where in `offset`.
pcre2_code* compile_source(const std::string& source, std::uint32_t options, int& error, PCRE2_SIZE& offset) {
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  pcre2_set_newline(context, PCRE2_NEWLINE_LF);
  pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                                       options | PCRE2_DOLLAR_ENDONLY, &error, &offset, context);
  pcre2_compile_context_free(context);
  return compiled;
}

int run(pcre2_code* code, bool jit, std::string_view text, pcre2_match_data* data) {
  MatchState& state = match_state();
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  // The JIT entry skips the general entry's checks, which cost as much as a
  // short match.
  const int rc = jit ? pcre2_jit_match(code, subject, text.size(), 0, 0, data, state.context)
                     : pcre2_match(code, subject, text.size(), 0, 0, data, state.context);
  if (rc < 0 && rc != PCRE2_ERROR_NOMATCH) report_match_error(rc);
  return rc;
}

}  // namespace

static_assert(MatchGroups::kUnset == PCRE2_UNSET);

std::optional<std::string_view> MatchGroups::group(std::string_view text, std::uint32_t i) const {
  if (i >= count_) return std::nullopt;
  const std::size_t start = offsets_[2 * i];
  const std::size_t end = offsets_[2 * i + 1];
  if (start == kUnset || end < start) return std::nullopt;
  return text.substr(start, end - start);
}

CompiledRegex::~CompiledRegex() {
  pcre2_code_free(code_);
  pcre2_code_free(ascii_.load(std::memory_order_relaxed));
}

pcre2_code* CompiledRegex::ascii_code() const {
  if (pcre2_code* ready = ascii_.load(std::memory_order_acquire)) return ready;
  if (ascii_settled_.load(std::memory_order_acquire)) return nullptr;
  // Threads that want it at once each compile it; the first one's stays.
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* compiled = compile_source(ascii_source_, 0, error, offset);
  // Only a form the JIT took is quicker than the Unicode one.
  if (compiled != nullptr && pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE) != 0) {
    pcre2_code_free(compiled);
    compiled = nullptr;
  }
  pcre2_code* expected = nullptr;
  if (compiled != nullptr && !ascii_.compare_exchange_strong(expected, compiled, std::memory_order_acq_rel)) {
    pcre2_code_free(compiled);
    compiled = expected;
  }
  ascii_settled_.store(true, std::memory_order_release);
  return compiled;
}

Result<std::shared_ptr<const CompiledRegex>> CompiledRegex::compile(std::string_view pattern) {
  // RE2 decides what is a pattern, and words the refusal.
  if (const re2::RE2 syntax(to_re2_syntax(pattern), syntax_options()); !syntax.ok()) {
    return make_error(syntax.error());
  }
  std::string source = to_pcre_syntax(pattern);
  int code = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* compiled = compile_source(source, PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, code, offset);
  if (compiled == nullptr) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(code, message, sizeof message);
    return make_error(reinterpret_cast<const char*>(message));
  }
  std::shared_ptr<CompiledRegex> regex(new CompiledRegex());
  regex->code_ = compiled;
  // Without JIT (not built for this processor) matching still works, slower.
  regex->jit_ = pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE) == 0;
  if (regex->jit_ && reads_the_same_on_ascii(source)) {
    regex->ascii_source_ = std::move(source);
  } else {
    regex->ascii_settled_.store(true, std::memory_order_relaxed);
  }
  std::uint32_t groups = 0;
  pcre2_pattern_info(compiled, PCRE2_INFO_CAPTURECOUNT, &groups);
  regex->names_.resize(groups + 1);
  std::uint32_t name_count = 0;
  std::uint32_t entry_size = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(compiled, PCRE2_INFO_NAMECOUNT, &name_count);
  pcre2_pattern_info(compiled, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
  pcre2_pattern_info(compiled, PCRE2_INFO_NAMETABLE, &table);
  regex->names_groups_ = name_count > 0;
  for (std::uint32_t n = 0; n < name_count; ++n) {
    // Each entry: the group number in two bytes, then the name, zero-ended.
    const PCRE2_SPTR entry = table + static_cast<std::size_t>(n) * entry_size;
    const std::uint32_t group = (std::uint32_t{entry[0]} << 8) | entry[1];
    if (group < regex->names_.size()) {
      regex->names_[group] = std::string(reinterpret_cast<const char*>(entry + 2));
    }
  }
  return std::shared_ptr<const CompiledRegex>(std::move(regex));
}

CompiledRegex::Form CompiledRegex::form_for(std::string_view text) const {
  if (!ascii_source_.empty() && is_ascii(text)) {
    if (pcre2_code* ascii = ascii_code()) return {ascii, true};
  }
  return {code_, jit_};
}

bool CompiledRegex::is_match(std::string_view text) const {
  const Form form = form_for(text);
  return run(form.code, form.jit, text, match_state().single) >= 0;
}

std::optional<MatchGroups> CompiledRegex::find(std::string_view text) const {
  pcre2_match_data* data = match_state().for_groups(group_count());
  const Form form = form_for(text);
  if (run(form.code, form.jit, text, data) < 0) return std::nullopt;
  return MatchGroups(pcre2_get_ovector_pointer(data), group_count());
}

std::string to_re2_syntax(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size() + 4);
  bool in_class = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\' && !in_class && pattern.substr(i, 2) == "\\Q") {
      // Quoted text runs verbatim up to "\E" or the end.
      const std::size_t end = pattern.find("\\E", i + 2);
      const std::size_t stop = end == std::string_view::npos ? pattern.size() : end + 2;
      out += pattern.substr(i, stop - i);
      i = stop - 1;
      continue;
    }
    if (c == '\\') {
      out += c;
      if (i + 1 < pattern.size()) out += pattern[++i];
      continue;
    }
    if (in_class && pattern.substr(i, 2) == "[:") {
      // A POSIX class such as [:alpha:] inside a bracket class.
      const std::size_t end = pattern.find(":]", i + 2);
      if (end != std::string_view::npos) {
        out += pattern.substr(i, end + 2 - i);
        i = end + 1;
        continue;
      }
    }
    if (in_class) {
      // "]" right after "[" or "[^" is a member, not the end of the class.
      if (c == ']') in_class = false;
      out += c;
      continue;
    }
    if (c == '[') {
      in_class = true;
      out += c;
      if (i + 1 < pattern.size() && pattern[i + 1] == '^') out += pattern[++i];
      if (i + 1 < pattern.size() && pattern[i + 1] == ']') out += pattern[++i];
      continue;
    }
    if (c == '(' && pattern.substr(i, 3) == "(?<" && i + 3 < pattern.size() &&
        pattern[i + 3] != '=' && pattern[i + 3] != '!') {
      out += "(?P<";
      i += 2;
      continue;
    }
    out += c;
  }
  return out;
}

std::string to_pcre_syntax(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size() + 4);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (pattern.substr(i, 2) == "\\Q") {
      // Quoted text runs verbatim up to "\E" or the end.
      const std::size_t end = pattern.find("\\E", i + 2);
      const std::size_t stop = end == std::string_view::npos ? pattern.size() : end + 2;
      out += pattern.substr(i, stop - i);
      i = stop - 1;
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == 'v') {
      out += "\\x0B";
      ++i;
      continue;
    }
    out += c;
    if (i + 1 < pattern.size()) out += pattern[++i];
  }
  return out;
}

Result<Regex> compile_pattern(std::string_view pattern) { return CompiledRegex::compile(pattern); }

bool is_valid_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t at = 0; at < length;) {
    // Game text is mostly ASCII, with words of other scripts in it: skip
    // ASCII eight bytes at a time wherever it resumes.
    std::uint64_t word = 0;
    if (at + 8 <= length && (std::memcpy(&word, bytes + at, 8), (word & 0x8080808080808080ull) == 0)) {
      at += 8;
      continue;
    }
    if (bytes[at] < 0x80) {
      ++at;
      continue;
    }
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (c < 0) return false;
  }
  return true;
}

namespace {

// The longest required run of the pattern's top level, as `required_literal`
// tells it; with `groups`, also the insides of the top-level groups that
// every match passes through exactly once (not repeated, not optional), and
// with `runs` every required run.
// Nothing at all when the top level has alternation or option flags.
std::string scan_top_level(std::string_view pattern, std::vector<std::string_view>* groups,
                           std::vector<std::string>* runs) {
  const auto none = [groups, runs] {
    if (groups != nullptr) groups->clear();
    if (runs != nullptr) runs->clear();
    return std::string();
  };
  std::string best;
  std::string run;
  const auto end_run = [&] {
    if (runs != nullptr && !run.empty()) runs->push_back(run);
    if (run.size() > best.size()) best = run;
    run.clear();
  };
  const auto quantified = [&](std::size_t next) {
    if (next >= pattern.size()) return false;
    const char q = pattern[next];
    return q == '?' || q == '*' || q == '+' || q == '{';
  };
  // Skips a bracket class starting at `i`; returns the index of its "]".
  const auto skip_class = [&](std::size_t i) {
    std::size_t j = i + 1;
    if (j < pattern.size() && pattern[j] == '^') ++j;
    if (j < pattern.size() && pattern[j] == ']') ++j;  // a leading "]" is a member
    for (; j < pattern.size() && pattern[j] != ']'; ++j) {
      if (pattern[j] == '\\') {
        ++j;
      } else if (pattern.substr(j, 2) == "[:") {
        const std::size_t close = pattern.find(":]", j + 2);
        if (close != std::string_view::npos) j = close + 1;
      }
    }
    return j;
  };
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '|') return none();  // alternation at the top: nothing is required
    if (c == '(') {
      // Option flags at the top level ("(?i)") change what follows.
      if (pattern.substr(i, 2) == "(?" && i + 2 < pattern.size()) {
        const char kind = pattern[i + 2];
        if (kind != ':' && kind != '<' && kind != 'P') return none();
      }
      end_run();
      // The group is skipped whole: what it needs may be optional or
      // one of several.
      const std::size_t open = i;
      int depth = 0;
      for (; i < pattern.size(); ++i) {
        const char g = pattern[i];
        if (g == '\\') {
          if (pattern.substr(i, 2) == "\\Q") return none();
          ++i;
        } else if (g == '[') {
          i = skip_class(i);
        } else if (g == '(') {
          ++depth;
        } else if (g == ')' && --depth == 0) {
          break;
        }
      }
      if (groups != nullptr && i < pattern.size() && !quantified(i + 1)) {
        groups->push_back(pattern.substr(open + 1, i - open - 1));
      }
      continue;
    }
    if (c == '[') {
      end_run();
      i = skip_class(i);
      continue;
    }
    if (c == '{') {
      // A counted repeat's bounds are not text.
      end_run();
      const std::size_t close = pattern.find('}', i);
      if (close == std::string_view::npos) return best;
      i = close;
      continue;
    }
    char literal = 0;
    std::size_t next = i + 1;
    if (c == '\\') {
      if (i + 1 >= pattern.size()) return none();
      if (pattern[i + 1] == 'Q') return none();
      // Escaped punctuation stands for itself; other escapes are classes,
      // anchors or characters this reader leaves alone, with what they take
      // ("\\p{Greek}", "\\pN", "\\x{263a}", "\\x41", "\\101").
      const char e = pattern[i + 1];
      next = i + 2;
      if (is_ascii_punct(e)) {
        literal = e;
      } else if ((e == 'p' || e == 'P' || e == 'x') && next < pattern.size() && pattern[next] == '{') {
        const std::size_t close = pattern.find('}', next);
        if (close == std::string_view::npos) return none();
        next = close + 1;
      } else if (e == 'p' || e == 'P') {
        next += 1;
      } else if (e == 'x') {
        next += 2;
      } else if (e >= '0' && e <= '9') {
        while (next < pattern.size() && pattern[next] >= '0' && pattern[next] <= '9') ++next;
      }
      next = std::min(next, pattern.size());
    } else if (!is_operator(c) && static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f) {
      literal = c;
    }
    if (literal != 0 && !quantified(next)) {
      run += literal;
    } else {
      end_run();
    }
    i = next - 1;
  }
  end_run();
  return best;
}

}  // namespace

std::string required_literal(std::string_view pattern) { return scan_top_level(pattern, nullptr, nullptr); }

std::vector<RequiredChoice> required_choices(std::string_view pattern) {
  constexpr std::string_view kCaseless = "(?i)";
  const bool caseless = pattern.starts_with(kCaseless);
  if (caseless) pattern.remove_prefix(kCaseless.size());
  std::vector<std::string_view> groups;
  std::vector<std::string> runs;
  (void)scan_top_level(pattern, &groups, &runs);
  std::vector<RequiredChoice> choices;
  for (std::string& run : runs) choices.push_back(RequiredChoice{{std::move(run)}, caseless});
  for (std::string_view inside : groups) {
    // A group that only groups or names what it holds; lookarounds and
    // groups with options of their own are left alone.
    if (inside.starts_with("?:")) {
      inside.remove_prefix(2);
    } else if (inside.starts_with("?<") || inside.starts_with("?P<")) {
      const std::size_t name = inside.find('<') + 1;
      const std::size_t close = inside.find('>');
      if (close == std::string_view::npos || inside[name] == '=' || inside[name] == '!') continue;
      inside.remove_prefix(close + 1);
    } else if (inside.starts_with("?") || inside.starts_with("*")) {
      continue;
    }
    RequiredChoice choice{{}, caseless};
    bool plain = true;
    for (std::size_t at = 0; plain;) {
      const std::size_t bar = inside.find('|', at);
      const std::string_view branch = inside.substr(at, bar == std::string_view::npos ? std::string_view::npos : bar - at);
      std::optional<std::string> text = as_literal(branch);
      const auto printable = [](char c) { return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f; };
      plain = text && !text->empty() && std::ranges::all_of(*text, printable);
      if (plain) choice.texts.push_back(std::move(*text));
      if (bar == std::string_view::npos) break;
      at = bar + 1;
    }
    if (plain) choices.push_back(std::move(choice));
  }
  return choices;
}

bool folds_to_ascii(std::string_view text) {
  // The Kelvin sign and the long s, in UTF-8.
  return text.find("\xE2\x84\xAA") != std::string_view::npos || text.find("\xC5\xBF") != std::string_view::npos;
}

std::optional<std::string> as_literal(std::string_view pattern) {
  if (pattern.empty() || !is_valid_utf8(pattern)) return std::nullopt;
  std::string literal;
  literal.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      if (i + 1 >= pattern.size() || !is_ascii_punct(pattern[i + 1])) return std::nullopt;
      literal += pattern[++i];
      continue;
    }
    if (is_operator(c)) return std::nullopt;
    literal += c;
  }
  return literal;
}

}  // namespace korvel::automation
