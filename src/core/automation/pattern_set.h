#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/automation/pattern.h"
#include "core/automation/pattern_database.h"
#include "core/session/line_scan.h"

namespace korvel::automation {

// One pattern of a set: its text as written and its compiled form.
struct SetPattern {
  std::string text;
  Regex regex;
};

// Answers, in one pass over a text, which of many patterns match somewhere in
// it. Every pattern (plain text escaped) goes into one multi-pattern scanner
// database, whose cost per text barely grows with the number of patterns;
// patterns it can only approximate are confirmed alone on the texts where it
// reports them, and patterns it refuses are tested alone on every text.
//
// The database compiles on a background thread (seconds for a thousand
// patterns) or comes from a cache. Until it is ready the set answers with the
// database it was built from (the previous set's) for the patterns that one
// holds; the others wait. A prefilter over a plain text each waiting
// pattern requires (or the alternatives of one of its groups), compiled
// first (milliseconds for a thousand), reports the patterns whose text a
// line holds, and each is confirmed alone; the
// waiting patterns that require no text go into pieces of the database,
// compiled next, each in use as soon as it is ready; what neither holds is
// tested alone. Every answer is exact at all times. Texts that the scanner
// cannot read as the patterns do (empty, not valid UTF-8, or with a line
// feed, where "$" would differ) are tested pattern by pattern. A pattern
// tested alone is first looked for by the plain text it requires, which
// most texts lack.
class PatternSet {
 public:
  struct Options {
    // Whether to use a scanner database at all; small sets, such as one
    // trigger's anti-patterns, are quicker tested pattern by pattern.
    bool scanner = true;
    // The database served until this set's own is ready.
    SharedDatabase previous = nullptr;
    // Where compiled databases are kept between runs; none keeps them in
    // memory only.
    std::shared_ptr<const DatabaseCache> cache = nullptr;
    // How many waiting expressions a piece of the database holds; with no
    // more than that waiting (the whole is then soon ready) there are no
    // pieces.
    std::size_t piece_size = 128;
    // How the set asks for its own database.
    std::function<std::shared_ptr<DatabaseJob>(DatabaseRequest, std::shared_ptr<const DatabaseCache>)> request =
        request_database;
  };

  PatternSet() = default;
  PatternSet(PatternSet&&) noexcept = default;
  PatternSet& operator=(PatternSet&&) noexcept = default;

  // A set without patterns; matches nothing.
  static PatternSet empty() { return PatternSet(); }

  // Pattern index = position in the list.
  static PatternSet build(std::vector<SetPattern> patterns, Options options);
  // Compiles the texts first. Fails only for a pattern that does not compile
  // ("invalid pattern: {}"), which callers rule out by compiling each pattern
  // when its automation is added.
  [[nodiscard]] static Result<PatternSet> build(const std::vector<std::string>& pattern_texts,
                                                Options options);
  [[nodiscard]] static Result<PatternSet> build(const std::vector<std::string>& pattern_texts) {
    return build(pattern_texts, Options{});
  }

  // The indices of the patterns that match somewhere in `text`, ascending and
  // without repeats, written into `out` (cleared first; reuse it across calls).
  // `scanned`: what `ahead_scanner` found in this very text, on any thread;
  // used only when it came from the database in use at this call.
  void matches(std::string_view text, std::vector<std::uint32_t>& out,
               const session::ScanHits* scanned = nullptr) const;
  // Whether any pattern matches.
  bool is_match(std::string_view text) const;

  std::size_t size() const { return patterns_->list.size(); }
  bool is_empty() const { return patterns_->list.empty(); }
  std::vector<std::string> pattern_texts() const;
  const Regex& regex(std::uint32_t index) const { return patterns_->list[index].regex; }
  // Pattern indices recognised as plain text, in pattern order.
  const std::vector<std::uint32_t>& literal_positions() const { return literal_positions_; }
  // Pattern indices of regular expressions the scanner holds (exactly or
  // approximately), in pattern order; valid once ready.
  std::vector<std::uint32_t> regex_positions() const;
  // Pattern indices tested alone on every text, in pattern order.
  std::vector<std::uint32_t> fallback_positions() const;

  // Distinct expressions that reach the scanner as wider stand-ins.
  std::size_t stand_ins() const { return static_cast<std::size_t>(std::ranges::count(approximate_, true)); }

  // Whether this set's own database is in use (always, for a set without a
  // scanner). Takes it up, or the interim databases that have just become
  // ready, if it has.
  bool ready() const;
  // Interim databases in use (none once the set's own is).
  std::size_t interim_in_use() const;
  // Waits until ready; for tests and benchmarks.
  void wait_ready() const;
  // The database in use, to be served by the next set until its own is ready.
  const SharedDatabase& database() const { return state_->plan->database; }
  // A scanner of the database and patterns in use that may run on any
  // thread, its results for `matches` (and the groups of each match, for
  // `carried_groups`); null when the set has no database in use.
  std::shared_ptr<const session::LineScanner> ahead_scanner() const;
  // What a resolving scan ahead would carry for `text`, made here with the
  // plan in use, for `matches` and `carried_groups` to read; `out.plan` is
  // 0 when the plan cannot say (no database in use, a text it does not
  // read, too many matches). The database's reports are taken from
  // `reported` when a scan ahead with the plan in use carried them.
  // `out` and `reported` may be the same.
  void resolve(std::string_view text, session::ScanHits& out, const session::ScanHits* reported = nullptr) const;
  // Whether `scanned` came from the plan in use and resolved its text, so
  // that `matches` reads its answer from it (and `carried_groups` the
  // groups, when they fitted).
  bool resolved(const session::ScanHits* scanned) const;
  // The serial of the scan plan in use, which a scan run ahead must carry to
  // count; 0 when the set has no database in use. Changes whenever the
  // database in use does.
  std::uint64_t scan_serial() const;
  // The groups of pattern `index`'s leftmost match in the text `scanned`
  // is of, as `CompiledRegex::find` gives them, when the scan carried them
  // (same plan, pattern among those found, groups kept); `offsets` is the
  // room they are read from.
  std::optional<MatchGroups> carried_groups(const session::ScanHits* scanned, std::uint32_t index,
                                            std::array<std::size_t, 2 * session::ScanHits::kMaxGroups>& offsets) const;

 private:
  // How a database id leads to pattern indices.
  struct Target {
    ExpressionMode mode = ExpressionMode::Refused;
    std::vector<std::uint32_t> patterns;  // ascending
  };
  // The patterns as scans read them; shared by the set's plans.
  struct Patterns {
    std::vector<SetPattern> list;
    // By pattern: text every match contains, tested first (see
    // `required_literal`); empty when none is known.
    std::vector<std::string> required;
  };
  // A database scanned after the main one, whose ids follow the ids before.
  struct Extra {
    SharedDatabase database;
    std::uint32_t base = 0;
  };
  // Everything a scan needs, fixed once made, so that a scanner on another
  // thread can hold it: made anew whenever the databases in use change.
  struct Plan {
    std::uint64_t serial = 0;
    std::shared_ptr<const Patterns> patterns = std::make_shared<const Patterns>();
    SharedDatabase database;
    std::vector<Extra> extras;         // interim databases
    std::vector<Target> targets;       // by id in `database`, then in each extra
    std::vector<std::uint32_t> alone;  // pattern indices tested alone, ascending
    // Patterns waiting on the prefilter by a caseless text that some
    // non-ASCII character folds into: tested alone on texts holding one.
    std::vector<std::uint32_t> folded;
    // By pattern waiting on the prefilter: the texts it requires, as
    // sets of ids one of whose reports each set needs (the prefilter looks
    // for them too, in the same pass); none for the others, which look
    // for the text they require themselves.
    std::vector<std::vector<std::vector<std::uint32_t>>> required_at;
    // Whether it has a database to scan with.
    bool scans() const {
      return (database && database->get() != nullptr) ||
             std::ranges::any_of(extras, [](const Extra& e) { return e.database->get() != nullptr; });
    }
    // Whether `scanned` came from this plan.
    bool made(const session::ScanHits* scanned) const {
      return scanned != nullptr && scanned->plan != 0 && scanned->plan == serial;
    }
    // Whether `text` holds the plain text pattern `i` requires, if any;
    // `hits`: the database's reports for `text`, when they were made.
    bool holds_required(std::uint32_t i, std::string_view text, const std::vector<unsigned>* hits = nullptr) const;
    // Pattern `i` tested alone, after the text it requires.
    bool matches_alone(std::uint32_t i, std::string_view text) const;
    void match_alone(std::string_view text, std::vector<std::uint32_t>& out) const;
    // The database's reports for `text` (which the scanner reads, with a
    // database in use) into `hits`, cleared first; false when no scratch
    // could be had.
    bool report(std::string_view text, std::vector<unsigned>& hits) const;
    // The patterns that match `text`, from the database's reports, into
    // `out` unsorted.
    void collect(std::string_view text, const std::vector<unsigned>& hits, std::vector<std::uint32_t>& out) const;
    // The patterns that match `text` and the groups of each one's match,
    // into `out` (see `ScanHits`); `out.plan` stays 0 when it cannot say.
    // `reported`: this plan's database reports for the text, when a scan
    // ahead carried them, so the text is not scanned again.
    // `form`: what is known of the text.
    void resolve(std::string_view text, session::ScanHits& out, const session::ScanHits* reported = nullptr,
                 session::TextForm form = session::TextForm::Unchecked) const;
  };
  class PlanScanner;
  // What changes as the set's databases arrive; behind a pointer so the set
  // stays movable and `matches` can take them up.
  struct State {
    std::shared_ptr<const Plan> plan = std::make_shared<const Plan>();  // never null
    std::shared_ptr<DatabaseJob> job;                                   // null once taken up
    SharedDatabase main;                                                // the previous set's, then the own
    bool own = false;
    std::vector<SharedDatabase> interim;  // taken from the job, dropped with it
    std::vector<unsigned> hits;           // scratch of one scan
  };
  // Where each waiting expression and pattern is in the interim databases.
  struct Waiting {
    bool prefilter = false;  // whether interim database 0 is the prefilter
    // By pattern: the ids of its texts in the prefilter, one of which a
    // line must hold for it to match; none when it is not prefiltered.
    std::vector<std::vector<std::uint32_t>> texts_of_pattern;
    // By pattern: what it requires, each entry the ids in the prefilter of
    // texts one of which every match holds.
    std::vector<std::vector<std::vector<std::uint32_t>>> required_texts;
    std::vector<bool> folded;  // by text
    // By expression: the piece holding it (interim index), or -1, and its
    // id there.
    std::vector<std::int32_t> piece_of_expression;
    std::vector<std::uint32_t> id_in_piece;
  };

  DatabaseRequest plan_waiting(const SharedDatabase& previous, std::size_t piece_size);
  void serve() const;
  void poll() const;

  std::shared_ptr<const Patterns> patterns_ = std::make_shared<const Patterns>();
  std::vector<std::uint32_t> literal_positions_;
  // Distinct scanner expressions, and the pattern indices of each.
  std::vector<std::string> expressions_;
  std::vector<std::vector<std::uint32_t>> patterns_of_expression_;
  // By expression: a wider stand-in whose every report is confirmed.
  std::vector<bool> approximate_;
  Waiting waiting_;
  bool scanner_ = false;
  std::unique_ptr<State> state_ = std::make_unique<State>();
};

}  // namespace korvel::automation
