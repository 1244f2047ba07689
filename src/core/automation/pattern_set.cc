#include "core/automation/pattern_set.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

namespace korvel::automation {

namespace {

void sort_unique(std::vector<std::uint32_t>& v) {
  if (v.size() < 2) return;
  std::ranges::sort(v);
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Plain text as a scanner expression: every ASCII character that is not a
// letter or digit is escaped, other bytes stand for themselves.
std::string escape_literal(std::string_view literal) {
  std::string out;
  out.reserve(literal.size() * 2);
  for (const char c : literal) {
    const auto u = static_cast<unsigned char>(c);
    const bool plain = u >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!plain) out += '\\';
    out += c;
  }
  return out;
}

// The ASCII members of a class escape, as class items.
std::string_view ascii_members(char escape) {
  switch (escape) {
    case 'w': return "0-9A-Za-z_";
    case 'W': return "\\x00-\\x2F\\x3A-\\x40\\x5B-\\x5E\\x60\\x7B-\\x7F";
    case 'd': return "0-9";
    case 'D': return "\\x00-\\x2F\\x3A-\\x7F";
    case 's': return "\\t-\\r ";
    case 'S': return "\\x00-\\x08\\x0E-\\x1F\\x21-\\x7F";
    default: return {};
  }
}
constexpr std::string_view kNonAscii = "\\x{80}-\\x{10FFFF}";

// A cheaper stand-in for the scanner that matches wherever the pattern does,
// and maybe more: the Unicode classes \w \d \s (and their complements) take
// every non-ASCII character, and the Unicode word boundaries \b \B go. The
// scanner builds Unicode classes into large automata (a fifth of a second
// per "(\w+)"); the stand-in's reports are confirmed by the pattern itself.
// Returns whether anything was relaxed.
bool relax_for_scanner(std::string_view pattern, std::string& out) {
  out.clear();
  out.reserve(pattern.size() + 16);
  bool relaxed = false;
  const std::size_t n = pattern.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = pattern[i];
    if (c == '\\' && i + 1 < n && pattern[i + 1] == 'Q') {
      const std::size_t end = pattern.find("\\E", i + 2);
      const std::size_t stop = end == std::string_view::npos ? n : end + 2;
      out += pattern.substr(i, stop - i);
      i = stop - 1;
      continue;
    }
    if (c == '\\' && i + 1 < n) {
      const char e = pattern[++i];
      if (e == 'b' || e == 'B') {
        out += "(?:)";
        relaxed = true;
      } else if (!ascii_members(e).empty()) {
        out += '[';
        out += ascii_members(e);
        out += kNonAscii;
        out += ']';
        relaxed = true;
      } else {
        out += c;
        out += e;
      }
      continue;
    }
    if (c != '[') {
      out += c;
      continue;
    }
    // A bracket class: escapes inside it widen the same way, and in a
    // negated class they exclude their ASCII members only.
    out += c;
    std::size_t j = i + 1;
    const bool negated = j < n && pattern[j] == '^';
    if (negated) out += pattern[j++];
    if (j < n && pattern[j] == ']') out += pattern[j++];  // a leading "]" is a member
    for (; j < n && pattern[j] != ']'; ++j) {
      if (pattern[j] == '[' && j + 1 < n && pattern[j + 1] == ':') {
        const std::size_t end = pattern.find(":]", j + 2);
        if (end == std::string_view::npos) break;
        out += pattern.substr(j, end + 2 - j);
        j = end + 1;
      } else if (pattern[j] == '\\' && j + 1 < n) {
        const char e = pattern[++j];
        if (!ascii_members(e).empty()) {
          out += ascii_members(e);
          if (!negated) out += kNonAscii;
          relaxed = true;
        } else {
          out += '\\';
          out += e;
        }
      } else {
        out += pattern[j];
      }
    }
    if (j < n) out += ']';
    i = j;
  }
  return relaxed;
}

// The texts the scanner reads as the patterns do: not empty, valid UTF-8,
// and without a line feed, where "$" would differ.
bool scannable(std::string_view text, session::TextForm form = session::TextForm::Unchecked) {
  if (text.empty()) return false;
  return form == session::TextForm::WellFormed || (text.find('\n') == std::string_view::npos && is_valid_utf8(text));
}

// Serials of scan plans, unique in the process.
std::uint64_t next_plan_serial() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// Scans with one plan on whichever thread calls it: the plan is immutable,
// each thread scans with a scratch of its own, and PCRE2's match data is the
// calling thread's.
class PatternSet::PlanScanner final : public session::LineScanner {
 public:
  explicit PlanScanner(std::shared_ptr<const Plan> plan) : plan_(std::move(plan)) {}

  void scan(std::string_view text, session::ScanHits& out, bool resolve, session::TextForm form) const override {
    if (resolve) {
      plan_->resolve(text, out, nullptr, form);
      return;
    }
    out.plan = 0;
    out.count = 0;
    out.resolved = false;
    out.spans = false;
    if (!scannable(text, form)) return;
    thread_local std::vector<unsigned> hits;
    if (!plan_->report(text, hits)) return;
    if (hits.size() > session::ScanHits::kMax) return;
    for (std::size_t i = 0; i < hits.size(); ++i) {
      if (hits[i] > 0xFFFF) return;
      out.patterns[i] = static_cast<std::uint16_t>(hits[i]);
    }
    out.count = static_cast<std::uint8_t>(hits.size());
    out.plan = plan_->serial;
  }

 private:
  std::shared_ptr<const Plan> plan_;
};

namespace {

// What one resolving scan found: the matching patterns, each with the
// groups of its leftmost match (one engine run gives both the answer and
// the groups).
struct Resolved {
  struct Found {
    std::uint32_t pattern;
    std::uint32_t first;  // its first group in `groups`
    std::uint32_t count;
  };
  std::vector<Found> found;
  std::vector<std::array<std::uint16_t, 2>> groups;

  void clear() {
    found.clear();
    groups.clear();
  }
  // Runs `regex` on `text`; on a match, notes it for `pattern`.
  bool find(std::uint32_t pattern, const CompiledRegex& regex, std::string_view text) {
    const std::optional<MatchGroups> match = regex.find(text);
    if (!match) return false;
    found.push_back({pattern, static_cast<std::uint32_t>(groups.size()), match->size()});
    for (std::uint32_t g = 0; g < match->size(); ++g) {
      if (const auto group = match->group(text, g)) {
        const auto begin = static_cast<std::uint16_t>(group->data() - text.data());
        groups.push_back({begin, static_cast<std::uint16_t>(begin + group->size())});
      } else {
        groups.push_back({session::ScanHits::kUnset, session::ScanHits::kUnset});
      }
    }
    return true;
  }
  // The same match as the one noted last, for another pattern of the same text.
  void repeat(std::uint32_t pattern) {
    Found again = found.back();
    again.pattern = pattern;
    found.push_back(again);
  }
};

}  // namespace

void PatternSet::Plan::resolve(std::string_view text, session::ScanHits& out, const session::ScanHits* reported,
                               session::TextForm form) const {
  thread_local std::vector<unsigned> hits;
  thread_local Resolved resolved;
  if (made(reported) && !reported->resolved) {
    hits.assign(reported->patterns.begin(), reported->patterns.begin() + reported->count);
  } else if (!scannable(text, form) || !report(text, hits)) {
    out.plan = 0;
    out.count = 0;
    out.resolved = false;
    out.spans = false;
    return;
  }
  out.plan = 0;
  out.count = 0;
  out.resolved = false;
  out.spans = false;
  resolved.clear();
  const auto& list = patterns->list;
  for (const unsigned id : hits) {
    const Target& target = targets[id];
    // Patterns that differ only in their word boundaries share a stand-in:
    // each distinct text is run once.
    const std::string* last_text = nullptr;
    bool last_matched = false;
    for (const std::uint32_t i : target.patterns) {
      const SetPattern& pattern = list[i];
      if (last_text != nullptr && *last_text == pattern.text) {
        if (last_matched) resolved.repeat(i);
        continue;
      }
      last_text = &pattern.text;
      // A stand-in's or the prefilter's report: the text the pattern
      // requires is looked for before the pattern is run.
      last_matched = (target.mode != ExpressionMode::Prefilter || holds_required(i, text, &hits)) &&
                     resolved.find(i, *pattern.regex, text);
      // An exact report the pattern denies: the scan and the pattern
      // disagree, so the runtime decides.
      if (!last_matched && target.mode != ExpressionMode::Prefilter) return;
    }
  }
  for (const std::uint32_t i : alone) {
    const std::string& required = patterns->required[i];
    if (!required.empty() && text.find(required) == std::string_view::npos) continue;
    resolved.find(i, *list[i].regex, text);
  }
  if (!folded.empty() && folds_to_ascii(text)) {
    for (const std::uint32_t i : folded) resolved.find(i, *list[i].regex, text);
  }
  auto& found = resolved.found;
  std::ranges::sort(found, {}, &Resolved::Found::pattern);
  found.erase(std::unique(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.pattern == b.pattern; }),
              found.end());
  if (found.size() > session::ScanHits::kMax || (!found.empty() && found.back().pattern > 0xFFFF)) return;
  out.count = static_cast<std::uint8_t>(found.size());
  std::size_t next = 0;
  // Offsets are kept in 16 bits.
  out.spans = text.size() < session::ScanHits::kUnset;
  for (std::size_t p = 0; p < found.size(); ++p) {
    out.patterns[p] = static_cast<std::uint16_t>(found[p].pattern);
    if (!out.spans) continue;
    if (next + found[p].count > session::ScanHits::kMaxGroups) {
      out.spans = false;  // the groups do not fit: the runtime finds them
      continue;
    }
    out.first[p] = static_cast<std::uint8_t>(next);
    for (std::uint32_t g = 0; g < found[p].count; ++g) out.groups[next++] = resolved.groups[found[p].first + g];
  }
  if (out.spans) out.first[found.size()] = static_cast<std::uint8_t>(next);
  out.plan = serial;
  out.resolved = true;
}

PatternSet PatternSet::build(std::vector<SetPattern> patterns, Options options) {
  PatternSet set;
  auto shared = std::make_shared<Patterns>();
  shared->list = std::move(patterns);
  shared->required.reserve(shared->list.size());
  set.patterns_ = shared;
  std::unordered_map<std::string, std::uint32_t> ids;
  for (std::uint32_t i = 0; i < shared->list.size(); ++i) {
    const std::string& text = shared->list[i].text;
    shared->required.push_back(required_literal(text));
    std::string expression;
    if (auto literal = as_literal(text)) {
      set.literal_positions_.push_back(i);
      expression = escape_literal(*literal);
    } else {
      expression = to_pcre_syntax(text);
    }
    std::string relaxed;
    const bool approximate = relax_for_scanner(expression, relaxed);
    if (approximate) expression = std::move(relaxed);
    // A stand-in may read like another pattern's exact expression: they are
    // kept apart, as only the stand-in's reports need confirming.
    const auto [it, added] = ids.try_emplace((approximate ? '~' : '=') + expression, set.expressions_.size());
    if (added) {
      set.expressions_.push_back(std::move(expression));
      set.patterns_of_expression_.emplace_back();
      set.approximate_.push_back(approximate);
    }
    set.patterns_of_expression_[it->second].push_back(i);
  }
  set.scanner_ = options.scanner && !shared->list.empty();
  if (!set.scanner_) {
    auto plan = std::make_shared<Plan>();
    plan->patterns = set.patterns_;
    for (std::uint32_t i = 0; i < shared->list.size(); ++i) plan->alone.push_back(i);
    set.state_->plan = std::move(plan);
    return set;
  }
  set.state_->main = options.previous;
  DatabaseRequest request = set.plan_waiting(options.previous, options.piece_size);
  set.serve();
  set.state_->job = options.request(std::move(request), std::move(options.cache));
  set.poll();
  return set;
}

DatabaseRequest PatternSet::plan_waiting(const SharedDatabase& previous, std::size_t piece_size) {
  DatabaseRequest request;
  request.expressions = expressions_;
  const std::vector<SetPattern>& list = patterns_->list;
  waiting_.texts_of_pattern.assign(list.size(), {});
  waiting_.required_texts.assign(list.size(), {});
  // Waiting expressions of patterns with no text to prefilter by: tested
  // alone on every line until a piece holds them. The others wait for the
  // whole: a piece of them costs more to scan and confirm than the
  // prefilter does, and delays the whole.
  std::vector<std::uint32_t> unfiltered;
  std::unordered_map<std::string, std::uint32_t> ids;
  // A pattern is prefiltered by one of the texts it requires or by the
  // alternatives of one of its groups ("(Alice|Bob)"), whichever has texts
  // that the fewest waiting patterns could be keyed by: a phrase that many
  // patterns share ("tells you") reports every one of them on each line
  // holding it, and each is then confirmed alone.
  const auto key_of = [](const std::string& text, bool caseless) { return (caseless ? 'i' : '=') + text; };
  std::vector<std::uint32_t> waiting_expressions;
  for (std::uint32_t e = 0; e < expressions_.size(); ++e) {
    const std::int64_t id = previous ? previous->find(expressions_[e]) : -1;
    if (id < 0 || previous->mode(static_cast<std::uint32_t>(id)) == ExpressionMode::Refused) {
      waiting_expressions.push_back(e);
    }
  }
  std::unordered_map<std::string, std::size_t> holders;  // by key: the waiting patterns it could key
  std::vector<std::vector<RequiredChoice>> options(list.size());
  for (const std::uint32_t e : waiting_expressions) {
    for (const std::uint32_t i : patterns_of_expression_[e]) {
      options[i] = required_choices(list[i].text);
      std::unordered_set<std::string> keys;
      for (const RequiredChoice& option : options[i]) {
        for (const std::string& text : option.texts) keys.insert(key_of(text, option.caseless));
      }
      for (const std::string& key : keys) ++holders[key];
    }
  }
  // Texts of a letter or two are in most lines, whoever holds them.
  const auto cost = [&](const RequiredChoice& option) {
    std::size_t most = 0;
    std::size_t shortest = SIZE_MAX;
    for (const std::string& text : option.texts) {
      most = std::max(most, holders.at(key_of(text, option.caseless)));
      shortest = std::min(shortest, text.size());
    }
    return std::tuple(shortest < 3, most, option.texts.size(), SIZE_MAX - shortest);
  };
  for (const std::uint32_t e : waiting_expressions) {
    bool prefiltered = true;
    for (const std::uint32_t i : patterns_of_expression_[e]) {
      if (options[i].empty()) {
        prefiltered = false;
        continue;
      }
      const RequiredChoice& chosen = *std::ranges::min_element(options[i], {}, cost);
      std::vector<std::uint32_t>& texts = waiting_.texts_of_pattern[i];
      for (const std::string& text : chosen.texts) {
        const bool folded = chosen.caseless && text.find_first_of("kKsS") != std::string::npos;
        const auto [it, added] = ids.try_emplace(key_of(text, chosen.caseless), request.texts.size());
        if (added) {
          request.texts.push_back(text);
          request.caseless.push_back(chosen.caseless);
          waiting_.folded.push_back(folded);
        }
        texts.push_back(it->second);
      }
      std::ranges::sort(texts);
      texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
      // Every text it requires, which a candidate is checked for before
      // it runs, is found in the prefilter's pass too: one pass over the
      // line instead of a search for each candidate's. Texts of a letter
      // or two, which most lines hold, and caseless ones that a non-ASCII
      // character may match, are left to the pattern.
      for (const RequiredChoice& option : options[i]) {
        const bool usable = std::ranges::all_of(option.texts, [&](const std::string& text) {
          return text.size() >= 3 && !(option.caseless && text.find_first_of("kKsS") != std::string::npos);
        });
        if (!usable) continue;
        std::vector<std::uint32_t>& one_of = waiting_.required_texts[i].emplace_back();
        for (const std::string& text : option.texts) {
          const auto [it, added] = ids.try_emplace(key_of(text, option.caseless), request.texts.size());
          if (added) {
            request.texts.push_back(text);
            request.caseless.push_back(option.caseless);
            waiting_.folded.push_back(false);
          }
          one_of.push_back(it->second);
        }
      }
    }
    if (!prefiltered) unfiltered.push_back(e);
  }
  waiting_.prefilter = !request.texts.empty();
  // Few waiting: the whole is soon ready.
  if (piece_size == 0 || waiting_expressions.size() <= piece_size) return request;
  waiting_.piece_of_expression.assign(expressions_.size(), -1);
  waiting_.id_in_piece.assign(expressions_.size(), 0);
  for (std::size_t at = 0; at < unfiltered.size(); at += piece_size) {
    const auto interim = static_cast<std::int32_t>(request.interim_count());
    std::vector<std::string>& piece = request.pieces.emplace_back();
    for (std::size_t j = at; j < std::min(unfiltered.size(), at + piece_size); ++j) {
      waiting_.piece_of_expression[unfiltered[j]] = interim;
      waiting_.id_in_piece[unfiltered[j]] = static_cast<std::uint32_t>(piece.size());
      piece.push_back(expressions_[unfiltered[j]]);
    }
  }
  return request;
}

Result<PatternSet> PatternSet::build(const std::vector<std::string>& pattern_texts, Options options) {
  std::vector<SetPattern> patterns;
  patterns.reserve(pattern_texts.size());
  for (const std::string& text : pattern_texts) {
    auto regex = compile_pattern(text);
    if (!regex) return make_error(fmt::format("invalid pattern: {}", text));
    patterns.push_back(SetPattern{text, std::move(*regex)});
  }
  return build(std::move(patterns), std::move(options));
}

void PatternSet::serve() const {
  const State& state = *state_;
  auto plan = std::make_shared<Plan>();
  plan->serial = next_plan_serial();
  plan->patterns = patterns_;
  const SharedDatabase& database = state.main;
  plan->database = database;
  // Ids of the interim databases follow the main one's.
  std::size_t next = database ? database->expressions().size() : 0;
  std::vector<std::int64_t> base_of(state.interim.size(), -1);
  for (std::size_t k = 0; k < state.interim.size(); ++k) {
    if (!state.interim[k]) continue;
    base_of[k] = static_cast<std::int64_t>(next);
    plan->extras.push_back(Extra{state.interim[k], static_cast<std::uint32_t>(next)});
    next += state.interim[k]->expressions().size();
  }
  plan->targets.assign(next, Target{});
  const bool prefilter = waiting_.prefilter && !base_of.empty() && base_of[0] >= 0;
  std::vector<std::uint32_t> prefiltered;  // targets the prefilter fills
  if (prefilter) plan->required_at.assign(patterns_->list.size(), {});
  for (std::uint32_t e = 0; e < expressions_.size(); ++e) {
    // The set's own database numbers the expressions as the set does; an
    // earlier one is searched by text.
    const std::int64_t id = !database ? -1 : state.own ? e : database->find(expressions_[e]);
    const std::vector<std::uint32_t>& indices = patterns_of_expression_[e];
    if (id >= 0 && database->mode(static_cast<std::uint32_t>(id)) != ExpressionMode::Refused) {
      Target& target = plan->targets[static_cast<std::size_t>(id)];
      target.mode = approximate_[e] ? ExpressionMode::Prefilter : database->mode(static_cast<std::uint32_t>(id));
      target.patterns = indices;
      continue;
    }
    const std::int32_t piece = e < waiting_.piece_of_expression.size() ? waiting_.piece_of_expression[e] : -1;
    if (piece >= 0 && static_cast<std::size_t>(piece) < base_of.size() && base_of[piece] >= 0) {
      const std::uint32_t j = waiting_.id_in_piece[e];
      const ExpressionMode mode = state.interim[piece]->mode(j);
      if (mode != ExpressionMode::Refused) {
        Target& target = plan->targets[static_cast<std::size_t>(base_of[piece]) + j];
        target.mode = approximate_[e] ? ExpressionMode::Prefilter : mode;
        target.patterns = indices;
        continue;
      }
    }
    for (const std::uint32_t i : indices) {
      if (!prefilter || waiting_.texts_of_pattern[i].empty()) {
        plan->alone.push_back(i);
        continue;
      }
      bool folded = false;
      for (const std::uint32_t text : waiting_.texts_of_pattern[i]) {
        const std::size_t at = static_cast<std::size_t>(base_of[0]) + text;
        Target& target = plan->targets[at];
        target.mode = ExpressionMode::Prefilter;
        target.patterns.push_back(i);
        prefiltered.push_back(static_cast<std::uint32_t>(at));
        folded = folded || waiting_.folded[text];
      }
      if (folded) plan->folded.push_back(i);
      plan->required_at[i] = waiting_.required_texts[i];
      for (std::vector<std::uint32_t>& one_of : plan->required_at[i]) {
        for (std::uint32_t& id : one_of) id += static_cast<std::uint32_t>(base_of[0]);
      }
    }
  }
  for (const std::uint32_t at : prefiltered) std::ranges::sort(plan->targets[at].patterns);
  std::ranges::sort(plan->alone);
  std::ranges::sort(plan->folded);
  state_->plan = std::move(plan);
}

void PatternSet::poll() const {
  State& state = *state_;
  if (!state.job) return;
  DatabaseJob& job = *state.job;
  const bool done = job.done.load(std::memory_order_acquire);
  if (done && job.database) {
    state.main = std::move(job.database);
    state.own = true;
    state.job.reset();
    state.interim.clear();
    serve();
    return;
  }
  const std::size_t ready = std::min(job.interim_ready.load(std::memory_order_acquire), job.interim.size());
  if (ready != state.interim.size()) {
    state.interim.assign(job.interim.begin(), job.interim.begin() + static_cast<std::ptrdiff_t>(ready));
    serve();
  }
  // Without a database of its own (the compile failed) the set keeps serving
  // what it has: the earlier database, the interim ones and the other
  // patterns alone.
  if (done) state.job.reset();
}

bool PatternSet::ready() const {
  poll();
  return !state_->job;
}

std::size_t PatternSet::interim_in_use() const {
  poll();
  return state_->plan->extras.size();
}

void PatternSet::wait_ready() const {
  while (!ready()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool PatternSet::Plan::holds_required(std::uint32_t i, std::string_view text, const std::vector<unsigned>* hits) const {
  if (hits != nullptr && i < required_at.size() && !required_at[i].empty()) {
    // A line's reports are few: looked through, not indexed.
    return std::ranges::all_of(required_at[i], [&](const std::vector<std::uint32_t>& one_of) {
      return std::ranges::any_of(one_of, [&](std::uint32_t id) { return std::ranges::find(*hits, id) != hits->end(); });
    });
  }
  const std::string& required = patterns->required[i];
  return required.empty() || text.find(required) != std::string_view::npos;
}

bool PatternSet::Plan::matches_alone(std::uint32_t i, std::string_view text) const {
  return holds_required(i, text) && patterns->list[i].regex->is_match(text);
}

void PatternSet::Plan::match_alone(std::string_view text, std::vector<std::uint32_t>& out) const {
  for (std::uint32_t i = 0; i < patterns->list.size(); ++i) {
    if (matches_alone(i, text)) out.push_back(i);
  }
}

bool PatternSet::Plan::report(std::string_view text, std::vector<unsigned>& hits) const {
  hits.clear();
  if (database && database->get() != nullptr) {
    hs_scratch* scratch = scratch_for(*database);
    if (scratch == nullptr) return false;
    database->scan(text, scratch, [&](unsigned id) { hits.push_back(id); });
  }
  for (const Extra& extra : extras) {
    if (extra.database->get() == nullptr) continue;
    hs_scratch* scratch = scratch_for(*extra.database);
    if (scratch == nullptr) return false;
    extra.database->scan(text, scratch, [&](unsigned id) { hits.push_back(extra.base + id); });
  }
  return true;
}

void PatternSet::Plan::collect(std::string_view text, const std::vector<unsigned>& hits,
                               std::vector<std::uint32_t>& out) const {
  for (const unsigned id : hits) {
    const Target& target = targets[id];
    if (target.patterns.empty()) continue;
    if (target.mode != ExpressionMode::Prefilter) {
      out.insert(out.end(), target.patterns.begin(), target.patterns.end());
      continue;
    }
    // Patterns that differ only in their word boundaries share a
    // stand-in: each is confirmed, once per distinct text.
    const std::string* last_text = nullptr;
    bool last_matched = false;
    for (const std::uint32_t i : target.patterns) {
      const SetPattern& pattern = patterns->list[i];
      if (last_text == nullptr || *last_text != pattern.text) {
        last_text = &pattern.text;
        last_matched = holds_required(i, text, &hits) && pattern.regex->is_match(text);
      }
      if (last_matched) out.push_back(i);
    }
  }
  for (const std::uint32_t i : alone) {
    if (matches_alone(i, text)) out.push_back(i);
  }
  if (!folded.empty() && folds_to_ascii(text)) {
    for (const std::uint32_t i : folded) {
      if (patterns->list[i].regex->is_match(text)) out.push_back(i);
    }
  }
}

void PatternSet::matches(std::string_view text, std::vector<std::uint32_t>& out,
                         const session::ScanHits* scanned) const {
  out.clear();
  if (patterns_->list.empty()) return;
  poll();
  State& state = *state_;
  const Plan& plan = *state.plan;
  // A scan with the plan in use was of a text the scanner reads, and found
  // what this would.
  if (plan.made(scanned)) {
    if (scanned->resolved) {
      out.assign(scanned->patterns.begin(), scanned->patterns.begin() + scanned->count);
      return;
    }
    state.hits.assign(scanned->patterns.begin(), scanned->patterns.begin() + scanned->count);
  } else if (!plan.scans()) {
    // No database (a set without a scanner, or one still compiling its
    // first): no reports, so only the patterns tested alone.
    state.hits.clear();
  } else if (!scannable(text) || !plan.report(text, state.hits)) {
    // Without a scratch (out of memory) every pattern alone.
    plan.match_alone(text, out);
    return;
  }
  plan.collect(text, state.hits, out);
  sort_unique(out);
}

bool PatternSet::is_match(std::string_view text) const {
  if (!scanner_) {
    const Plan& plan = *state_->plan;
    for (std::uint32_t i = 0; i < patterns_->list.size(); ++i) {
      if (plan.matches_alone(i, text)) return true;
    }
    return false;
  }
  std::vector<std::uint32_t> found;
  matches(text, found);
  return !found.empty();
}

void PatternSet::resolve(std::string_view text, session::ScanHits& out, const session::ScanHits* reported) const {
  out.plan = 0;
  if (patterns_->list.empty()) return;
  poll();
  const Plan& plan = *state_->plan;
  if (plan.scans()) plan.resolve(text, out, reported);
}

bool PatternSet::resolved(const session::ScanHits* scanned) const {
  poll();
  return state_->plan->made(scanned) && scanned->resolved;
}

std::shared_ptr<const session::LineScanner> PatternSet::ahead_scanner() const {
  poll();
  const std::shared_ptr<const Plan>& plan = state_->plan;
  if (!plan->scans()) return nullptr;
  return std::make_shared<PlanScanner>(plan);
}

std::uint64_t PatternSet::scan_serial() const {
  poll();
  const Plan& plan = *state_->plan;
  return plan.scans() ? plan.serial : 0;
}

std::optional<MatchGroups> PatternSet::carried_groups(
    const session::ScanHits* scanned, std::uint32_t index,
    std::array<std::size_t, 2 * session::ScanHits::kMaxGroups>& offsets) const {
  if (!state_->plan->made(scanned) || !scanned->resolved || !scanned->spans) return std::nullopt;
  const auto* end = scanned->patterns.begin() + scanned->count;
  const auto* at = std::find(scanned->patterns.begin(), end, index);
  if (at == end) return std::nullopt;
  const std::size_t p = static_cast<std::size_t>(at - scanned->patterns.begin());
  const std::size_t first = scanned->first[p];
  const std::size_t count = scanned->first[p + 1] - first;
  for (std::size_t g = 0; g < count; ++g) {
    const auto& span = scanned->groups[first + g];
    const bool unset = span[0] == session::ScanHits::kUnset;
    offsets[2 * g] = unset ? MatchGroups::kUnset : span[0];
    offsets[2 * g + 1] = unset ? MatchGroups::kUnset : span[1];
  }
  return MatchGroups(offsets.data(), static_cast<std::uint32_t>(count));
}

std::vector<std::string> PatternSet::pattern_texts() const {
  std::vector<std::string> texts;
  texts.reserve(patterns_->list.size());
  for (const SetPattern& p : patterns_->list) texts.push_back(p.text);
  return texts;
}

std::vector<std::uint32_t> PatternSet::regex_positions() const {
  poll();
  std::vector<std::uint32_t> positions;
  for (const Target& target : state_->plan->targets) {
    positions.insert(positions.end(), target.patterns.begin(), target.patterns.end());
  }
  std::erase_if(positions, [&](std::uint32_t i) { return std::ranges::binary_search(literal_positions_, i); });
  std::ranges::sort(positions);
  return positions;
}

std::vector<std::uint32_t> PatternSet::fallback_positions() const {
  poll();
  return state_->plan->alone;
}

}  // namespace korvel::automation
