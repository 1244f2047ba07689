#pragma once

// Scanning a game line's text ahead of the runtime. The connection's thread
// makes the lines; the trigger pass runs on the runtime thread. The costly
// part of that pass, one multi-pattern scan of the text with the
// confirmations and captures of what it reports, needs nothing but the text
// and the compiled patterns, so the connection runs it as it makes each line
// and the line's action carries what it found. The runtime uses
// the result only when it came from the very scan plan (database and
// patterns) it matches with; any other line it scans itself, so the outcome
// never depends on the timing.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

namespace korvel::session {

// What a scanner found in one text. Resolved: the patterns of the set that
// match it and, where they fit, the groups of each one's leftmost match, so
// that neither the set's confirmations nor the captures of a firing run on
// the runtime thread again. Otherwise only what the multi-pattern database
// reported, for the runtime to confirm and capture itself.
struct ScanHits {
  static constexpr std::size_t kMax = 8;         // patterns carried
  static constexpr std::size_t kMaxGroups = 8;   // groups carried, all patterns together
  static constexpr std::uint16_t kUnset = 0xFFFF;
  // The scan plan that found them (its serial); 0 when nothing is carried:
  // the text was not scanned, or more than `kMax` patterns match it, or one
  // past the first 65,535.
  std::uint64_t plan = 0;
  std::uint8_t count = 0;
  // Whether `patterns` holds the matching patterns; else the database's
  // report ids.
  bool resolved = false;
  // Whether the groups are carried: pattern i's are `groups[first[i]]` up to
  // `groups[first[i + 1]]`, group 0 first, as byte offsets [begin, end) in
  // the text, `kUnset` for a group that took no part. Not carried when they
  // do not fit or the text is too long for the offsets.
  bool spans = false;
  std::array<std::uint8_t, kMax + 1> first{};
  std::array<std::uint16_t, kMax> patterns{};  // ascending when resolved
  std::array<std::array<std::uint16_t, 2>, kMaxGroups> groups{};
};

// What a scanner may take as known of a text it is given.
enum class TextForm : std::uint8_t {
  // Nothing: the scanner checks that it reads the text as the patterns do.
  Unchecked,
  // Valid UTF-8 without a line feed, as every line the escape processor
  // makes is: the scanner need not look.
  WellFormed,
};

class LineScanner {
 public:
  virtual ~LineScanner() = default;
  // Scans `text` into `out`; leaves `out.plan` 0 when it cannot say.
  // `resolve`: also confirm what the database reports and find the groups
  // of each match, which costs more than the scan; worth it while the
  // runtime is the slower side.
  virtual void scan(std::string_view text, ScanHits& out, bool resolve, TextForm form) const = 0;
};

// The scanner the runtime would have lines scanned with; set on the runtime
// thread, read on the connection's.
class ScanAhead {
 public:
  void set(std::shared_ptr<const LineScanner> scanner) {
    const std::lock_guard lock(mutex_);
    scanner_ = std::move(scanner);
    version_.fetch_add(1, std::memory_order_release);
  }

  // A reader's copy: refreshed only when the scanner changed, so reading it
  // for every line costs one atomic load.
  struct View {
    std::uint64_t version = 0;
    std::shared_ptr<const LineScanner> scanner;
  };
  const LineScanner* current(View& view) const {
    const std::uint64_t version = version_.load(std::memory_order_acquire);
    if (version != view.version) {
      const std::lock_guard lock(mutex_);
      view.scanner = scanner_;
      view.version = version_.load(std::memory_order_relaxed);
    }
    return view.scanner.get();
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const LineScanner> scanner_;
  std::atomic<std::uint64_t> version_{0};
};

}  // namespace korvel::session
