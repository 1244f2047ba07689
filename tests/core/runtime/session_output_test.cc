#include "core/runtime/session_output.h"

#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/lines/utf8.h"
#include "core/runtime/pane_registry.h"
#include "support/runtime_harness.h"

namespace korvel::runtime {
namespace {

using session::BufferUpdate;
using lines::StyleColor;
using lines::StyledLine;
using test::render_updates;

lines::SharedStyledLine plain(std::string_view s) {
  return lines::share(StyledLine::from_role_str(s, StyleColor::default_foreground()));
}

// A connection that keeps every frame written to it.
FrameWriter recording_writer(std::vector<std::string>& frames) {
  return [&frames](std::shared_ptr<const std::string> f) -> Status {
    frames.push_back(*f);
    return {};
  };
}

PaneRegistry panes_with(std::initializer_list<const char*> names) {
  PaneRegistry panes;
  for (const char* n : names) {
    auto r = panes.split(session::PaneNamespace::user(), n, session::PaneKind::Terminal, std::nullopt);
    EXPECT_TRUE(r.has_value());
  }
  return panes;
}

TEST(SessionOutputEcho, Table) {
  struct Case {
    const char* name;
    bool open_line;
    std::string text;
    std::string updates;
    std::uint64_t counter;
  } cases[] = {
      // Each notice is a line of its own, and the prompt stays the open line.
      {"two lines over an open prompt", true, "one\ntwo", "R A(one) E A(two) E A(prompt> )", 2},
      {"empty text is one empty line", false, "", "A() E", 1},
      {"trailing line feed adds an empty line", false, "done\n", "A(done) E A() E", 2},
      {"carriage returns are dropped", false, "a\rb", "A(ab) E", 1},
  };
  for (const auto& c : cases) {
    SessionOutput out;
    PaneRegistry panes;
    if (c.open_line) out.route_partial_line(plain("prompt> "), {}, panes);
    const auto before = out.pending_count();
    out.echo_str_sync(c.text);
    std::vector<BufferUpdate> added(out.pending().begin() + static_cast<long>(before), out.pending().end());
    EXPECT_EQ(render_updates(added), c.updates) << c.name;
    EXPECT_EQ(out.line_counter(), c.counter) << c.name;
    EXPECT_EQ(out.open_line(), c.open_line) << c.name;
  }
}

// An echo as long as no server line may be is cut at a character's start
// and says so; the lines around it and one at the cap are whole.
TEST(SessionOutputEcho, AnEchoedLinePastTheServerLinesCapIsCutWithAMark) {
  constexpr std::size_t kCap = 256 * 1024;
  const std::string at_cap(kCap, 'a');
  std::string past = std::string(kCap - 20, 'b');
  while (past.size() < 3 * kCap) past += "\u00e9";  // two bytes a character
  SessionOutput out;
  out.echo_str_sync("before\n" + at_cap + "\n" + past + "\nafter");
  const auto& lines = out.emitted_lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].line->text, "before");
  EXPECT_EQ(std::string_view(lines[1].line->text), at_cap);
  const std::string_view cut = lines[2].line->text;
  EXPECT_LE(cut.size(), kCap);
  EXPECT_TRUE(cut.ends_with("\u2026 [line cut]")) << cut.substr(cut.size() - 40);
  EXPECT_EQ(cut.substr(0, kCap - 20), std::string_view(past).substr(0, kCap - 20));
  EXPECT_EQ(lines::decode_utf8_lossy(cut), cut) << "cut inside a character";
  EXPECT_EQ(lines[3].line->text, "after");
}

// A styled echo past the cap is cut the same way, to the main pane and to
// another: the run and the link that cross the cut end at it, a link past
// it goes, and the mark is in the echo colour.
TEST(SessionOutputEcho, AStyledEchoPastTheCapIsCutWithAMarkInEveryPane) {
  constexpr std::size_t kCap = 256 * 1024;
  const lines::Style red{StyleColor::ansi(1, false), StyleColor::default_background()};
  StyledLine long_line;
  long_line.text = std::string(kCap - 20, 'b');
  while (long_line.text.size() < 3 * kCap) long_line.text += "\u00e9";
  const std::size_t size = long_line.text.size();
  long_line.spans = {{red, 0, 10}, {lines::kDefaultStyle, 10, size}};
  long_line.links = {{lines::LinkAction::send("a"), 100, kCap + 100}, {lines::LinkAction::send("b"), kCap + 200, size}};
  const auto shared = lines::share(std::move(long_line));
  const auto at_cap = lines::share(StyledLine::from_role_str(std::string(kCap, 'a'), StyleColor::ansi(2, false)));

  PaneRegistry chat = panes_with({"chat"});
  const session::PaneKey chat_key = chat.definitions().rbegin()->first;
  SessionOutput out;
  out.echo_styled_lines_sync(std::vector<lines::SharedStyledLine>{at_cap, shared});
  out.append_line_to_pane(chat_key, shared);
  std::vector<lines::SharedStyledLine> seen;
  for (const BufferUpdate& update : out.pending()) {
    if (update.line) seen.push_back(update.line);
  }
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], at_cap) << "a line at the cap is shown whole";
  EXPECT_EQ(*seen[1], *seen[2]) << "the main pane and the other get the same cut";
  const StyledLine& cut = *seen[1];
  constexpr std::string_view kMark = "\u2026 [line cut]";
  EXPECT_LE(cut.text.size(), kCap);
  ASSERT_TRUE(std::string_view(cut.text).ends_with(kMark));
  const std::size_t mark_at = cut.text.size() - kMark.size();
  EXPECT_EQ(lines::decode_utf8_lossy(cut.text), std::string_view(cut.text)) << "cut inside a character";
  ASSERT_EQ(cut.spans.size(), 3u);
  EXPECT_EQ(cut.spans[0], (lines::VtSpan{red, 0, 10}));
  EXPECT_EQ(cut.spans[1], (lines::VtSpan{lines::kDefaultStyle, 10, mark_at}));
  EXPECT_EQ(cut.spans[2].style.fg, StyleColor::role_echo());
  EXPECT_EQ(cut.spans[2].end, cut.text.size());
  ASSERT_EQ(cut.links.size(), 1u);
  EXPECT_EQ(cut.links[0].start, 100u);
  EXPECT_EQ(cut.links[0].end, mark_at);
}

// A prompt that a notice interrupted goes on where it stands: the rest of
// its line continues it, and the numbers stay those of the pane.
TEST(SessionOutputEcho, APromptInterruptedByANoticeContinues) {
  SessionOutput out;
  PaneRegistry panes;
  out.count_shown_line(plain("Loading session..."));
  out.route_partial_line(plain("Name: "), {}, panes);
  out.echo_warn_str_sync("Reconnected.");
  out.route_complete_line(plain("Name: hero"), {}, panes, plain("hero"));
  EXPECT_EQ(render_updates(out.pending()), "A(Name: ) R A(Reconnected.) E A(Name: ) A(hero) E");
  EXPECT_EQ(out.line_counter(), 3u);
  std::vector<std::string> recorded;
  for (const auto& e : out.emitted_lines()) recorded.push_back(fmt::format("{} {}", e.number, e.line->text));
  EXPECT_EQ(recorded, (std::vector<std::string>{"1 Loading session...", "2 Reconnected.", "3 Name: hero"}));
}

TEST(SessionOutputEcho, EchoedLinesAreRecordedWithTheirNumbersAndTheRecordIsBounded) {
  SessionOutput out;
  out.echo_warn_str_sync("warned");
  ASSERT_EQ(out.emitted_lines().size(), 1u);
  EXPECT_EQ(out.emitted_lines().back().number, 1u);
  EXPECT_EQ(out.emitted_lines().back().line->spans.front().style.fg, StyleColor::role_warn());
  for (int i = 0; i < 1000; ++i) out.append_counted_line(plain("x"));
  EXPECT_EQ(out.emitted_lines().size(), 1000u);
  EXPECT_EQ(out.emitted_lines().front().number, 2u);
  EXPECT_EQ(out.emitted_lines().back().number, 1001u);
}

TEST(SessionOutputEcho, LinesLeavingTheRecordGoToTheReleaseInBatchesOldestFirst) {
  std::vector<std::vector<std::string>> batches;
  SessionOutput out;
  out.set_line_release([&batches](std::vector<lines::SharedStyledLine> lines) {
    auto& texts = batches.emplace_back();
    for (const auto& line : lines) texts.emplace_back(std::string_view(line->text));
  });
  const std::size_t total = kEmittedLineLimit + 2 * kLineReleaseBatch + 5;
  for (std::size_t i = 0; i < total; ++i) out.append_counted_line(plain(std::to_string(i)));
  ASSERT_EQ(batches.size(), 2u) << "the last five wait for a full batch";
  for (std::size_t b = 0; b < batches.size(); ++b) {
    ASSERT_EQ(batches[b].size(), kLineReleaseBatch);
    for (std::size_t i = 0; i < kLineReleaseBatch; ++i) {
      ASSERT_EQ(batches[b][i], std::to_string(b * kLineReleaseBatch + i));
    }
  }
  ASSERT_EQ(out.emitted_lines().size(), kEmittedLineLimit);
  EXPECT_EQ(std::string_view(out.emitted_lines().front().line->text), std::to_string(total - kEmittedLineLimit));

  // Without a release a line goes as it leaves the record.
  SessionOutput bare;
  auto first = plain("first");
  const std::weak_ptr<const StyledLine> seen = first;
  bare.append_counted_line(std::move(first));
  for (std::size_t i = 0; i < kEmittedLineLimit; ++i) bare.append_counted_line(plain("x"));
  EXPECT_FALSE(seen.expired()) << "the interface has not taken it yet";
  (void)bare.flush_buffer_updates();
  EXPECT_TRUE(seen.expired());
}

TEST(SessionOutputFlush, NothingPendingSendsNothingAndABatchKeepsOrder) {
  SessionOutput out;
  EXPECT_FALSE(out.flush_buffer_updates().has_value());
  out.echo_str_sync("a");
  out.retract_incoming_open_line_sync();  // no open line: no update
  auto batch = out.flush_buffer_updates();
  ASSERT_TRUE(batch.has_value());
  EXPECT_EQ(render_updates(**batch), "A(a) E");
  EXPECT_EQ(out.pending_count(), 0u);
  EXPECT_FALSE(out.flush_buffer_updates().has_value());
}

TEST(SessionOutputRouting, CompleteLinesTable) {
  // Panes "log" and "chat" get keys 1 and 2; key 9 is not registered.
  struct Case {
    const char* name;
    bool prompt;
    LineRouting routing;
    std::string updates;
    std::uint64_t counter;
  } cases[] = {
      {"plain line", false, {}, "A(line) E", 1},
      {"prompt then line joins them", true, {}, "A(hp> ) A(line) E", 1},
      {"gag without target retracts the prompt", true, {{}, std::nullopt, true}, "A(hp> ) R", 0},
      {"gag with a copy reaches only the copy", false, {{2}, std::nullopt, true}, "T2(line)", 0},
      {"redirect to main wins over gag", false, {{}, 0u, true}, "A(line) E", 1},
      {"copies 2, 2 and 0", false, {{2, 2, 0}, std::nullopt, false}, "T2(line) A(line) E", 1},
      {"redirect to a closed pane keeps main", false, {{}, 9u, false}, "A(line) E", 1},
      {"redirect after a prompt carries the whole line", true, {{}, 2u, false}, "A(hp> ) T2(hp> line) R", 0},
      {"copy to a closed pane is dropped", false, {{9, 1}, std::nullopt, false}, "T1(line) A(line) E", 1},
  };
  for (const auto& c : cases) {
    auto panes = panes_with({"log", "chat"});
    SessionOutput out;
    if (c.prompt) out.route_partial_line(plain("hp> "), {}, panes);
    // As the dispatcher routes it: the whole line, and the tail it adds.
    const auto tail = plain("line");
    const auto whole = out.complete_server_line(tail);
    out.route_complete_line(whole, c.routing, panes, whole == tail ? nullptr : tail);
    EXPECT_EQ(render_updates(out.pending()), c.updates) << c.name;
    EXPECT_EQ(out.line_counter(), c.counter) << c.name;
    EXPECT_EQ(out.emitted_lines().size(), c.counter) << c.name;
    EXPECT_FALSE(out.open_line()) << c.name;
    EXPECT_FALSE(out.incoming_partial()) << c.name;
  }
}

// A line that came in pieces is one line: the whole of it is what the
// dispatcher hands to triggers, and an edited whole line replaces the open
// line that showed its start.
TEST(SessionOutputRouting, SplitLinesCompleteWhole) {
  PaneRegistry panes;
  SessionOutput out;
  out.route_partial_line(plain("A large rat "), {}, panes);
  out.route_partial_line(plain("arr"), {}, panes);
  const auto tail = plain("ives.");
  const auto whole = out.complete_server_line(tail);
  EXPECT_EQ(whole->text, "A large rat arrives.");
  out.route_complete_line(plain("A large RAT arrives."), {}, panes, /*tail=*/nullptr);
  EXPECT_EQ(render_updates(out.pending()), "A(A large rat ) A(arr) R A(A large RAT arrives.) E");
  EXPECT_EQ(out.emitted_lines().back().line->text, "A large RAT arrives.");
  EXPECT_EQ(out.complete_server_line(tail)->text, "ives.") << "the next line starts afresh";

  // A notice over the open line leaves the server's line open: its end
  // still completes it.
  SessionOutput echoed;
  echoed.route_partial_line(plain("hp> "), {}, panes);
  echoed.echo_str_sync("notice");
  EXPECT_EQ(echoed.complete_server_line(tail)->text, "hp> ives.");
}

// Commands sent while a server line is between its triggers and its routing
// are echoed after it; over a still-open line the echo gets its own line and
// the open line is shown again below it.
TEST(SessionOutputRouting, HeldEchoesFollowTheLine) {
  PaneRegistry panes;
  std::vector<std::string> frames;
  const FrameWriter writer = recording_writer(frames);

  SessionOutput complete;
  complete.hold_echoes();
  complete.send("say hi", &writer);
  complete.route_complete_line(plain("[ Exits: s ]"), {}, panes);
  complete.release_echoes();
  EXPECT_EQ(render_updates(complete.pending()), "A([ Exits: s ]) E A(say hi) E");

  SessionOutput open;
  open.route_partial_line(plain("You feel "), {}, panes);
  open.hold_echoes();
  open.send("eat", &writer);
  open.send("drink", nullptr);
  open.route_partial_line(plain("hungry"), {}, panes);
  open.release_echoes();
  EXPECT_EQ(render_updates(open.pending()),
            "A(You feel ) A(hungry) R A(eat) E A(drink) E A(Not connected: the command was not sent.) E "
            "A(You feel hungry)");
  EXPECT_TRUE(open.open_line());
  EXPECT_EQ(open.line_counter(), 3u);
  EXPECT_EQ(frames, (std::vector<std::string>{"say hi\r\n", "eat\r\n"}));

  // A trigger script's echoes, plain, styled and to a pane, follow the line
  // that fired it in the same way, in the pane the line went to as well.
  PaneRegistry chat = panes_with({"chat"});
  const session::PaneKey chat_key = chat.definitions().rbegin()->first;
  SessionOutput scripted;
  scripted.hold_echoes();
  scripted.echo_str_sync("plain");
  scripted.echo_styled_lines_sync(std::vector<lines::SharedStyledLine>{plain("styled")});
  scripted.append_to_pane(chat_key, "to chat");
  LineRouting copy;
  copy.copies.push_back(chat_key);
  scripted.route_complete_line(plain("Bob says hi"), copy, chat);
  scripted.release_echoes();
  EXPECT_EQ(render_updates(scripted.pending()),
            fmt::format("T{0}(Bob says hi) A(Bob says hi) E T{0}(to chat) A(plain) E A(styled) E", chat_key));

  // Typed at a prompt (nothing held), a command still joins the prompt.
  SessionOutput typed;
  typed.route_partial_line(plain("hp> "), {}, panes);
  typed.send("look", &writer);
  EXPECT_EQ(render_updates(typed.pending()), "A(hp> ) A(look) E");
}

TEST(SessionOutputRouting, PartialLinesKeepTextOnlyWhenOtherPanesExist) {
  PaneRegistry main_only;
  SessionOutput out;
  out.route_partial_line(plain("a"), {}, main_only);
  out.route_partial_line(plain("b"), {}, main_only);
  EXPECT_EQ(render_updates(out.pending()), "A(a) A(b)");
  EXPECT_TRUE(out.open_line());
  EXPECT_FALSE(out.incoming_partial());

  auto panes = panes_with({"log"});
  SessionOutput split;
  split.route_partial_line(plain("a"), {}, panes);
  split.route_partial_line(plain("b"), {}, panes);
  ASSERT_TRUE(split.incoming_partial());
  EXPECT_EQ(split.incoming_partial()->text, "ab");
  split.route_partial_line(plain("c"), {{}, 1u, false}, panes);
  EXPECT_EQ(render_updates(split.pending()), "A(a) A(b) T1(abc) R");
}

TEST(SessionOutputRouting, LineOperationsApplyInOrderAndEmpty) {
  SessionOutput out;
  auto& ops = out.pending_line_operations();
  ops.push_back(lines::LineOperation{lines::LineOperation::Insert{lines::make_shared_text("X"), 0, 0, {}}});
  ops.push_back(lines::LineOperation{lines::LineOperation::Insert{lines::make_shared_text("Y"), 0, 0, {}}});
  auto line = out.apply_pending_line_operations(plain("abc"));
  EXPECT_EQ(line->text, "YXabc");
  EXPECT_TRUE(out.pending_line_operations().empty());
}

TEST(SessionOutputSend, EchoFrameAndRedaction) {
  std::vector<std::string> frames;
  const FrameWriter writer = recording_writer(frames);
  PaneRegistry panes;
  SessionOutput out;
  out.route_partial_line(plain("Name: "), {}, panes);
  const std::vector<std::string> secrets = {"", "hunter2"};
  out.send("hero hunter2 hunter2", &writer, secrets);
  out.send("", &writer);
  EXPECT_EQ(frames, (std::vector<std::string>{"hero hunter2 hunter2\r\n", "\r\n"}));
  EXPECT_EQ(render_updates(out.pending()), "A(Name: ) A(hero ******** ********) E A() E");
  EXPECT_EQ(out.line_counter(), 2u);
  EXPECT_EQ(out.emitted_lines().front().line->text, "hero ******** ********");
  EXPECT_EQ(out.emitted_lines().front().line->spans.front().style.fg, StyleColor::role_output());
}

TEST(SessionOutputSend, FailuresAreShownInTheMainPane) {
  SessionOutput out;
  out.send("north", nullptr);
  EXPECT_EQ(render_updates(out.pending()), "A(north) E A(Not connected: the command was not sent.) E");

  SessionOutput lost;
  FrameWriter failing = [](std::shared_ptr<const std::string>) -> Status {
    return make_error("Socket no longer exists");
  };
  lost.send("north", &failing);
  EXPECT_EQ(render_updates(lost.pending()), "A(north) E A(Send error: Socket no longer exists) E");
}

TEST(SessionOutputSend, WhileTheServerEchoesNothingIsEchoedOrRecorded) {
  std::vector<std::string> frames;
  const FrameWriter writer = recording_writer(frames);
  PaneRegistry panes;
  SessionOutput out;
  out.route_partial_line(plain("Password: "), {}, panes);
  out.send("hunter2", &writer, {}, /*server_echoes=*/true);
  EXPECT_EQ(frames, std::vector<std::string>{"hunter2\r\n"});
  EXPECT_EQ(render_updates(out.pending()), "A(Password: )");
  EXPECT_TRUE(out.emitted_lines().empty());
}

// Frames are written again once the connection has let go of them. One it
// still holds (queued, not yet written) keeps its bytes whatever is sent
// after it, past the pool's bound too; a frame that carried a secret (a
// redacted command, a line typed while the server echoes) is never kept.
TEST(SessionOutputSend, FramesAreReusedOnlyOnceTheConnectionLetsGo) {
  std::vector<std::shared_ptr<const std::string>> held;
  const FrameWriter holding = [&held](std::shared_ptr<const std::string> f) -> Status {
    held.push_back(std::move(f));
    return {};
  };
  SessionOutput out;
  const std::size_t count = FramePool::kMostFrames + 100;
  for (std::size_t i = 0; i < count; ++i) out.send(fmt::format("kill rat {}", i), &holding);
  ASSERT_EQ(held.size(), count);
  for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(*held[i], fmt::format("kill rat {}\r\n", i)) << i;

  // Let go: the next commands go out in those frames, each with its own text.
  std::set<const std::string*> known;
  for (const auto& f : held) known.insert(f.get());
  held.clear();
  std::vector<std::weak_ptr<const std::string>> seen;
  std::vector<std::string> texts;
  const FrameWriter dropping = [&](std::shared_ptr<const std::string> f) -> Status {
    seen.push_back(f);
    texts.push_back(*f);
    return {};
  };
  out.send("north", &dropping);
  out.send("a command longer than any frame the pool keeps: " + std::string(FramePool::kMostKeptBytes, 'x'), &dropping);
  out.send("south", &dropping);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "north\r\n");
  EXPECT_EQ(texts[2], "south\r\n");
  EXPECT_TRUE(known.contains(seen[0].lock().get()));
  EXPECT_TRUE(known.contains(seen[2].lock().get()));
  EXPECT_TRUE(seen[1].expired());  // the long one had a frame of its own

  const std::vector<std::string> secrets = {"hunter2"};
  out.send("hero hunter2", &dropping, secrets);
  out.send("hunter2", &dropping, {}, /*server_echoes=*/true);
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[3], "hero hunter2\r\n");
  EXPECT_EQ(texts[4], "hunter2\r\n");
  EXPECT_TRUE(seen[3].expired());
  EXPECT_TRUE(seen[4].expired());
}

TEST(Redact, LeftToRightWithoutOverlapInListOrder) {
  const std::vector<std::string> secrets = {"aa", "**"};
  EXPECT_EQ(redact("aaa", secrets), std::string(32, '*') + "a");
}

}  // namespace
}  // namespace korvel::runtime
