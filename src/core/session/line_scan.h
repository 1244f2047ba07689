#pragma once

// Scanning a game line's text ahead of the runtime. The connection's thread
// makes the lines; the trigger pass runs on the runtime thread. The costly
// part of that pass, one multi-pattern scan of the text, needs nothing but
// the text and a compiled database, so the connection runs it as it makes
// each line and the line's action carries what it found. The runtime uses
// the result only when it came from the very database it matches with; any
// other line it scans itself, so the outcome never depends on the timing.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

namespace korvel::runtime {

// The expressions a scanner reported for one text.
struct ScanHits {
  static constexpr std::size_t kMax = 6;
  // The database that reported them (its serial); 0 when no scan result is
  // carried: the text was not scanned, or it held more than `kMax` reports.
  std::uint64_t database = 0;
  std::uint8_t count = 0;
  std::array<std::uint32_t, kMax> ids{};
};

class LineScanner {
 public:
  virtual ~LineScanner() = default;
  // Scans `text` into `out`; leaves `out.database` 0 when it cannot say.
  virtual void scan(std::string_view text, ScanHits& out) const = 0;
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

}  // namespace korvel::runtime
