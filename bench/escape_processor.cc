// Throughput of the escape processor and line building: bytes per second
// on generated game output (colour-heavy, with an SGR change every few
// bytes, and plain text), fed in 64 KiB reads like the connection does, and
// heap allocations per line and per byte.
//
// Prints its figures; targets on one core: >= 200 MB/s plain, >= 100 MB/s
// colour-heavy, no allocation per byte.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "alloc_counter.h"
#include "core/ansi/vt_processor.h"

namespace {

using korvel::ansi::VtProcessor;
using korvel::ansi::VtSink;
using korvel::lines::SharedStyledLine;

// Drops every line, keeping a count (the runtime's queue is not measured).
class CountingSink : public VtSink {
 public:
  bool incoming_line(SharedStyledLine line) override {
    ++lines;
    bytes += line->text.size();
    return true;
  }
  bool partial_line(SharedStyledLine line) override {
    ++partials;
    bytes += line->text.size();
    return true;
  }
  bool line_restarted() override { return true; }

  long long lines = 0;
  long long partials = 0;
  long long bytes = 0;
};

// Deterministic pseudo-random numbers, so every run measures the same corpus.
struct Lcg {
  unsigned long long state = 0x9E3779B97F4A7C15ull;
  unsigned next(unsigned bound) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<unsigned>((state >> 33) % bound);
  }
};

constexpr std::string_view kWords[] = {"the",   "orc",    "hits", "you",  "with", "a",
                                       "rusty", "dagger", "and",  "you",  "feel", "weaker",
                                       "gold",  "coins",  "north", "east", "exits:", "HP"};

std::string word(Lcg& rng) { return std::string(kWords[rng.next(std::size(kWords))]); }

// About 80 columns a line, a colour change every one or two words: 16, 256
// and 24-bit colours, bold, resets, now and then a link.
std::string colour_corpus(std::size_t size) {
  Lcg rng;
  std::string out;
  out.reserve(size + 256);
  while (out.size() < size) {
    std::size_t col = 0;
    while (col < 80) {
      switch (rng.next(6)) {
        case 0: out += "\x1b[1;3" + std::to_string(rng.next(8)) + "m"; break;
        case 1: out += "\x1b[38;5;" + std::to_string(rng.next(256)) + "m"; break;
        case 2:
          out += "\x1b[38;2;" + std::to_string(rng.next(256)) + ";" + std::to_string(rng.next(256)) +
                 ";" + std::to_string(rng.next(256)) + "m";
          break;
        case 3: out += "\x1b[0m"; break;
        case 4: out += "\x1b[4" + std::to_string(rng.next(8)) + ";9" + std::to_string(rng.next(8)) + "m"; break;
        default: break;
      }
      if (rng.next(40) == 0) {
        out += "\x1b]8;;send:look%20" + word(rng) + "\x1b\\" + word(rng) + "\x1b]8;;\x1b\\ ";
      }
      const std::string w = word(rng) + " ";
      out += w;
      col += w.size();
    }
    out += "\x1b[0m\r\n";
  }
  return out;
}

std::string plain_corpus(std::size_t size) {
  Lcg rng;
  std::string out;
  out.reserve(size + 256);
  while (out.size() < size) {
    std::size_t col = 0;
    while (col < 80) {
      const std::string w = word(rng) + " ";
      out += w;
      col += w.size();
    }
    out += "\r\n";
  }
  return out;
}

void run(const char* name, const std::string& corpus, int rounds) {
  constexpr std::size_t kRead = 64 * 1024;
  CountingSink sink;
  VtProcessor vt(sink);
  // Warm-up: buffers reach their working sizes.
  vt.on_data(std::string_view(corpus).substr(0, kRead));
  vt.end_of_read();
  sink = CountingSink();

  const long long alloc_before = static_cast<long long>(g_allocations.load());
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t off = 0; off < corpus.size(); off += kRead) {
      vt.on_data(std::string_view(corpus).substr(off, kRead));
      vt.end_of_read();
    }
  }
  const auto end = std::chrono::steady_clock::now();
  const long long allocations = static_cast<long long>(g_allocations.load()) - alloc_before;

  const double seconds = std::chrono::duration<double>(end - start).count();
  const double total = static_cast<double>(corpus.size()) * rounds;
  const long long posted = sink.lines + sink.partials;
  std::printf("%-14s %8.1f MB/s  %6.2f M lines/s  %5.2f allocations/line  %.4f allocations/byte\n",
              name, total / seconds / 1e6, static_cast<double>(posted) / seconds / 1e6,
              static_cast<double>(allocations) / static_cast<double>(posted),
              static_cast<double>(allocations) / total);
}

}  // namespace

int main() {
  constexpr std::size_t kCorpus = 32 * 1024 * 1024;
  const std::string colour = colour_corpus(kCorpus);
  const std::string plain = plain_corpus(kCorpus);
  std::printf("escape processor + line building, %zu MiB corpora, 64 KiB reads\n",
              kCorpus / (1024 * 1024));
  run("plain", plain, 4);
  run("colour-heavy", colour, 4);
  return 0;
}
