// A small stand-in for libFuzzer's driver, for compilers without libFuzzer
// (g++): runs the corpus files given on the command line, then mutated and
// generated inputs until -max_total_time seconds (or -runs inputs) have
// passed. Inputs are built from telnet and terminal fragments so the target's
// state machines get deep quickly. On a crash the input is saved to
// crash-<n>.bin (via the sanitizer's death callback) for replay:
//   fuzz_telnet_layer crash-<n>.bin

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#if defined(__has_include)
#if __has_include(<sanitizer/common_interface_defs.h>)
#include <sanitizer/common_interface_defs.h>
#define KORVEL_HAVE_SANITIZER_CALLBACK 1
#endif
#endif

// The fuzz target linked with this driver defines this under C linkage. Its return value is
// ignored, so a fault shows only when the process dies.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// The death callback takes no arguments, so the input being run and its number are kept in globals
// where it can read them.
std::string g_current;
std::uint64_t g_count = 0;

// Writes the input last handed to the target into the working directory. If the file can't be
// opened, nothing is saved or printed.
void save_current() {
  const auto name = "crash-" + std::to_string(g_count) + ".bin";
  if (FILE* f = std::fopen(name.c_str(), "wb")) {
    std::fwrite(g_current.data(), 1, g_current.size(), f);
    std::fclose(f);
    std::fprintf(stderr, "fuzz: input saved to %s\n", name.c_str());
  }
}

// The input is copied and counted before the call, because a crash never returns here. Corpus
// inputs count too: after 10 of them, a crash on the third generated input is saved as
// crash-13.bin.
void run(const std::string& input) {
  g_current = input;
  ++g_count;
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

const std::vector<std::string>& fragments() {
  // Built once, on the first call. Each literal is read up to its first zero byte, so a fragment
  // holding one would need an explicit length.
  static const std::vector<std::string> kFragments = {
      "\xff\xfb\xc9", "\xff\xfc\xc9", "\xff\xfd\x03", "\xff\xfe\x03", "\xff\xfb\x45", "\xff\xfb\x01", "\xff\xfc\x01",
      "\xff\xfa\xc9", "\xff\xfa\x45", "\xff\xfa\x46", "\xff\xf0", "\xff\xf9", "\xff\xef", "\xff\xff", "\xff",
      "Core.Ping", "Char.Vitals {\"hp\":1}", "\x01", "\x02", "\x03", "\x04", "\x05", "\x06", "ROOM", "\r", "\n",
      "\r\n", "\x1b[", "\x1b[0m", "\x1b[1;31m", "\x1b[38;5;196m", "\x1b[38:2:1:2:3m", "\x1b[48;2;300;0;0m",
      "\x1b[?25l", "\x1b]8;;https://example.org\x1b\\", "\x1b]8;;send:look%20north\x07", "\x1b]8;;\x07",
      "\x1b]0;title\x07", "\x1bP", "\x9b", "\xc3\xa9", "\xe2\x82", "\xf0\x9f\x98\x80", "\xc0\x80", "\t", "\b",
      "text ", ";", ":", "9999999999",
  };
  return kFragments;
}

// Applies 1 to 8 random edits in sequence, each working on the result of the one before.
std::string mutate(std::string input, std::mt19937_64& rng, const std::vector<std::string>& corpus) {
  const auto& frags = fragments();
  const int steps = 1 + static_cast<int>(rng() % 8);
  for (int i = 0; i < steps; ++i) {
    // The position may equal the size, which insert accepts as an append.
    const auto pos = input.empty() ? 0 : rng() % (input.size() + 1);
    switch (rng() % 7) {
      case 0:
      case 1:
        input.insert(pos, frags[rng() % frags.size()]);
        break;
      case 2:
        if (!input.empty()) input[rng() % input.size()] = static_cast<char>(rng());
        break;
      case 3:
        // Erasing at the end would remove nothing, so that position moves back by one: with 5
        // bytes and position 5, the last byte goes. A count running past the end is clamped.
        if (!input.empty()) input.erase(pos == input.size() ? pos - 1 : pos, 1 + rng() % 16);
        break;
      case 4:
        if (!corpus.empty()) {
          const auto& other = corpus[rng() % corpus.size()];
          // The emptiness check keeps the modulo from dividing by zero; substr shortens a piece
          // that overruns.
          if (!other.empty()) input.insert(pos, other.substr(rng() % other.size(), 1 + rng() % 64));
        }
        break;
      case 5:  // repeat a fragment many times: long runs, deep nesting
        input.insert(pos, [&] {
          std::string r;
          const auto& f = frags[rng() % frags.size()];
          for (int n = 1 + static_cast<int>(rng() % 300); n > 0; --n) r += f;
          return r;
        }());
        break;
      default:
        input.insert(pos, 1, static_cast<char>(rng()));
    }
    // Checked after every edit, so repeated fragments can't grow an input beyond 1 MiB.
    if (input.size() > (1u << 20)) input.resize(1u << 20);
  }
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  double max_seconds = 60;
  // Zero means no limit on runs, leaving time as the only bound.
  std::uint64_t max_runs = 0;
  std::uint64_t seed = std::random_device{}();
  std::vector<std::string> corpus;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("-max_total_time=", 0) == 0) {
      max_seconds = std::atof(arg.c_str() + 16);
    } else if (arg.rfind("-runs=", 0) == 0) {
      max_runs = std::strtoull(arg.c_str() + 6, nullptr, 10);
    } else if (arg.rfind("-seed=", 0) == 0) {
      seed = std::strtoull(arg.c_str() + 6, nullptr, 10);
    } else if (std::filesystem::is_directory(arg)) {
      // The iteration order is unspecified, and corpus entries are picked by index, so repeating a
      // run from its seed also needs the same file order.
      for (const auto& entry : std::filesystem::directory_iterator(arg)) {
        std::ifstream in(entry.path(), std::ios::binary);
        corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
    } else {
      std::ifstream in(arg, std::ios::binary);
      corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
#ifdef KORVEL_HAVE_SANITIZER_CALLBACK
  // Registered before the corpus runs, so that a crash there is saved as well.
  __sanitizer_set_death_callback(save_current);
#endif
  for (const auto& input : corpus) run(input);
  std::printf("fuzz: %zu corpus inputs ran; seed %llu\n", corpus.size(), static_cast<unsigned long long>(seed));

  std::mt19937_64 rng(seed);
  // The clock starts after the corpus replay and is read only between inputs, so one slow input
  // can overrun it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(max_seconds);
  std::uint64_t runs = 0;
  while ((max_runs == 0 || runs < max_runs) && std::chrono::steady_clock::now() < deadline) {
    // With a corpus, about one input in four still starts from a single random byte. Mutated
    // inputs are not added to the corpus.
    std::string base = corpus.empty() || rng() % 4 == 0 ? std::string(1, static_cast<char>(rng()))
                                                       : corpus[rng() % corpus.size()];
    run(mutate(std::move(base), rng, corpus));
    ++runs;
  }
  std::printf("fuzz: %llu generated inputs ran without a fault\n", static_cast<unsigned long long>(runs));
  return 0;
}
