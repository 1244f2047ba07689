// Throughput of the trigger and alias engine: lines per second through N
// triggers (half plain text, half regular expressions, about 1% of lines
// firing), commands per second through N aliases, and the time to rebuild
// the pattern sets (without their database, which compiles in the
// background). The target: over 1,000,000 lines a second through 500
// triggers on one core, with the cost per line nearly flat in N.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "core/automation/manager.h"

namespace {

using korvel::automation::AutomationRegistry;
using korvel::automation::Manager;
using korvel::automation::TriggerRequest;
using korvel::session::IsolateId;
using korvel::session::Origin;
using korvel::session::ScriptAction;
using korvel::session::share_text;
using korvel::session::share_texts;

// No word here contains "zq", and every trigger pattern does, so a line built from these words can
// never fire a trigger. It exercises the path where nothing matches.
const char* const kWords[] = {"the",   "orc",    "goblin", "hits",   "misses", "you",
                              "sword", "shield", "north",  "south",  "arrives", "leaves",
                              "a",     "dragon", "gold",   "coins",  "casts",  "fireball",
                              "Bob",   "says",   "tells",  "quickly", "from",  "bag"};

// A trigger pattern that carries a unique token, so it fires only on lines
// made to fire it. Even indices are plain text, odd ones regexes.
std::string trigger_pattern(int i) {
  const std::string token = "zq" + std::to_string(i);
  // The remainder picks the pattern's shape: 0, 2 and 4 give plain text, 1, 3 and 5 give regexes
  // with captures, a named group or word boundaries. For example, i = 9 leaves 3 and gives
  // "(?<who>\w+) zq9 (\d+) coins".
  switch (i % 6) {
    case 0: return "The " + token + " arrives";
    case 2: return token + " hits you";
    case 4: return "You feel " + token;
    case 1: return "^(\\w+) " + token + " you '(.*)'$";
    case 3: return "(?<who>\\w+) " + token + " (\\d+) coins";
    default: return "\\b" + token + "\\b.*(north|south)";
  }
}

// Mirrors the switch in trigger_pattern case by case, so a change to a pattern there needs the
// matching line changed here. For i = 9 the line is "Alice zq9 42 coins", from which the pattern
// captures "Alice" and "42".
std::string firing_line(int i) {
  const std::string token = "zq" + std::to_string(i);
  switch (i % 6) {
    case 0: return "The " + token + " arrives from the north.";
    case 2: return "A small " + token + " hits you very hard.";
    case 4: return "You feel " + token + " washing over you.";
    case 1: return "Bob " + token + " you 'meet me at the gate'";
    case 3: return "Alice " + token + " 42 coins";
    default: return "A " + token + " leaves south.";
  }
}

std::vector<std::string> make_lines(int triggers, std::size_t count) {
  // The fixed seed yields the same lines on every run, so results for one trigger count can be
  // compared between builds.
  std::mt19937 rng(7);
  std::vector<std::string> lines;
  lines.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (i % 100 == 50) {
      lines.push_back(firing_line(static_cast<int>(rng() % static_cast<unsigned>(triggers))));
      continue;
    }
    std::string line;
    // Filler lines have 8 to 15 words.
    const int words = 8 + static_cast<int>(rng() % 8);
    for (int w = 0; w < words; ++w) {
      if (w) line += ' ';
      line += kWords[rng() % std::size(kWords)];
    }
    line += '.';
    lines.push_back(std::move(line));
  }
  return lines;
}

void BM_IncomingLines(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  // The manager shares this queue, and the benchmark keeps its own handle so that it can empty it
  // between passes.
  auto queue = std::make_shared<korvel::session::PendingActions>();
  Manager manager(queue, share_text(";"), std::make_shared<AutomationRegistry>());
  for (int i = 0; i < count; ++i) {
    TriggerRequest request;
    request.action = ScriptAction::Script{static_cast<std::uint64_t>(i)};
    request.origin = Origin::user();
    request.name = share_text("t" + std::to_string(i));
    request.patterns = share_texts({trigger_pattern(i)});
    request.isolate = IsolateId::main();
    if (!manager.push_trigger(request)) state.SkipWithError("bad pattern");
  }
  std::vector<korvel::session::SharedLine> lines;
  for (std::string& text : make_lines(count, 10000)) {
    korvel::lines::StyledLine line;
    line.text = std::move(text);
    lines.push_back(std::make_shared<const korvel::lines::StyledLine>(std::move(line)));
  }
  // The first line builds the sets; their database compiles in the background.
  if (!manager.process_incoming_line(lines[0])) state.SkipWithError("line failed");
  // Waiting here keeps the background compile out of the measurement; without it the first
  // iterations would run while the database was still being built.
  manager.trigger_set().set.wait_ready();
  queue->clear();
  std::size_t next = 0;
  for (auto _ : state) {
    if (!manager.process_incoming_line(lines[next])) state.SkipWithError("line failed");
    // The lines are replayed in a circle. Emptying the queue once per pass keeps memory bounded
    // however many iterations run, and its cost is spread over 10,000 lines.
    if (++next == lines.size()) {
      next = 0;
      queue->clear();
    }
  }
  // One iteration is one line, so the reported items per second are lines per second.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IncomingLines)->Arg(10)->Arg(100)->Arg(500)->Arg(1000)->Arg(2000);

void BM_OutgoingCommands(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  auto queue = std::make_shared<korvel::session::PendingActions>();
  Manager manager(queue, share_text(";"), std::make_shared<AutomationRegistry>());
  for (int i = 0; i < count; ++i) {
    const std::string key = "a" + std::to_string(i);
    // Even aliases match only the bare word, odd ones need an argument: "^a1 (\w+)(?: (.*))?$"
    // takes "a1 orc quickly" with $1 = "orc" and $2 = "quickly".
    const std::string pattern = i % 2 == 0 ? "^" + key + "$" : "^" + key + " (\\w+)(?: (.*))?$";
    if (!manager.push_simple_alias(IsolateId::main(), Origin::user(), share_text(key),
                                   share_texts({pattern}), share_text("say $1"), std::nullopt)) {
      state.SkipWithError("bad pattern");
    }
  }
  // One command in five runs an alias; the rest go through unchanged.
  std::vector<std::string> commands;
  std::mt19937 rng(3);
  for (int i = 0; i < 1000; ++i) {
    if (i % 5 == 0) {
      // Setting the low bit makes the number odd, because only odd aliases accept arguments. With
      // 20 aliases a draw of 18 becomes 19 and the command is "a19 orc quickly". The registered
      // counts are all even, so the result stays below `count` and the later remainder leaves it
      // odd.
      const int a = static_cast<int>(rng() % static_cast<unsigned>(count)) | 1;
      commands.push_back("a" + std::to_string(a % count) + " orc quickly");
    } else {
      // The word "a" can come first here, but each alias needs a digit straight after its "a", so
      // these commands match none.
      commands.push_back(std::string(kWords[rng() % std::size(kWords)]) + " " +
                         kWords[rng() % std::size(kWords)]);
    }
  }
  // Command 0 is one of the alias commands, so this untimed call also goes through an expansion
  // before measuring starts.
  if (!manager.process_outgoing_line(commands[0])) state.SkipWithError("command failed");
  manager.alias_set().set.wait_ready();
  queue->clear();
  std::size_t next = 0;
  for (auto _ : state) {
    if (!manager.process_outgoing_line(commands[next])) state.SkipWithError("command failed");
    if (++next == commands.size()) {
      next = 0;
      queue->clear();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OutgoingCommands)->Arg(20)->Arg(200)->Arg(1000);

void BM_RebuildTriggerSets(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  auto queue = std::make_shared<korvel::session::PendingActions>();
  Manager manager(queue, share_text(";"), std::make_shared<AutomationRegistry>());
  for (int i = 0; i < count; ++i) {
    TriggerRequest request;
    request.action = ScriptAction::Nothing{};
    request.origin = Origin::user();
    request.name = share_text("t" + std::to_string(i));
    request.patterns = share_texts({trigger_pattern(i)});
    request.isolate = IsolateId::main();
    // Every tenth trigger is a prompt trigger. Those indices are even, so all of them carry plain
    // text patterns.
    request.prompt = i % 10 == 0;
    if (!manager.push_trigger(request)) state.SkipWithError("bad pattern");
  }
  for (auto _ : state) {
    // Calls the rebuild directly, with the triggers unchanged between iterations, so each one
    // repeats the same work and no line is processed.
    if (!manager.rebuild_trigger_regex_set()) state.SkipWithError("rebuild failed");
  }
}
BENCHMARK(BM_RebuildTriggerSets)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
