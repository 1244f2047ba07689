#include "core/runtime/session_log.h"

#include <csignal>
#include <cstring>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/small_file_system.h"
#include "support/temp_home.h"

namespace korvel::runtime {
namespace {

using session::BufferUpdate;
using namespace std::chrono_literals;

lines::SharedStyledLine text(std::string_view s) {
  return lines::share(lines::StyledLine::from_role_str(s, lines::StyleColor::role_echo()));
}

class SessionLogTest : public test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    std::filesystem::create_directories(home() / "srv" / "logs");
  }
  SessionLog make_log() {
    return SessionLog(
        korvel_home(), "srv", "Hero", [this] { return now; },
        [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)); });
  }
  std::string contents(const SessionLog& log) { return test::read_text_file(log.path()); }

  std::chrono::steady_clock::time_point now{};
};

TEST_F(SessionLogTest, PromptIsWrittenAheadAndRewoundWhenItCompletes) {
  auto log = make_log();
  log.set_log_enabled(true);
  ASSERT_TRUE(log.has_writer());
  EXPECT_EQ(log.path().filename(), "Hero-" + SessionLog::file_timestamp(std::chrono::system_clock::time_point(
                                                  std::chrono::seconds(1'700'000'000))) + ".log");

  BufferUpdate first[] = {BufferUpdate::append(text("line one")), BufferUpdate::end_line(),
                          BufferUpdate::append(text("HP 10> "))};
  ASSERT_TRUE(log.mirror(first).has_value());
  EXPECT_EQ(contents(log), "");  // buffered until two whole seconds passed

  now += 3s;
  ASSERT_TRUE(log.mirror({}).has_value());
  EXPECT_EQ(contents(log), "line one\nHP 10> ");

  BufferUpdate second[] = {BufferUpdate::append(text("look")), BufferUpdate::end_line()};
  ASSERT_TRUE(log.mirror(second).has_value());
  now += 3s;
  ASSERT_TRUE(log.mirror({}).has_value());
  EXPECT_EQ(contents(log), "line one\nHP 10> look\n");
}

// A line that arrives while the session then goes quiet reaches the disk by
// the clock, not only when more output comes: a crash loses at most a second.
TEST_F(SessionLogTest, QuietSessionsAreWrittenOutByTheClock) {
  auto log = make_log();
  log.set_log_enabled(true);
  BufferUpdate updates[] = {BufferUpdate::append(text("You are hungry.")), BufferUpdate::end_line(),
                            BufferUpdate::append(text("> "))};
  ASSERT_TRUE(log.mirror(updates).has_value());
  log.flush_if_due();
  EXPECT_EQ(contents(log), "") << "written out at most once a second";
  now += 1s;
  log.flush_if_due();
  EXPECT_EQ(contents(log), "You are hungry.\n> ");
  BufferUpdate more[] = {BufferUpdate::append(text("eat bread")), BufferUpdate::end_line()};
  ASSERT_TRUE(log.mirror(more).has_value());
  now += 1s;
  ASSERT_TRUE(log.mirror({}).has_value());
  EXPECT_EQ(contents(log), "You are hungry.\n> eat bread\n");
}

// The file is the owner's alone, and a password the server echoes back
// (which the echo of the login already masks) never reaches it.
TEST_F(SessionLogTest, OwnerOnlyAndThePasswordIsMaskedWhereverItAppears) {
  ::umask(022);
  auto log = make_log();
  log.set_log_enabled(true);
  struct stat st{};
  ASSERT_EQ(::stat(log.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::string secrets[] = {"hunter2", "", "hunter"};
  log.mask(secrets);
  BufferUpdate updates[] = {BufferUpdate::append(text("Password: hunter2")), BufferUpdate::end_line(),
                            BufferUpdate::append_to(2, text("[tell] hunter2hunter2!")),
                            BufferUpdate::append(text("hunter> "))};
  ASSERT_TRUE(log.mirror(updates).has_value());
  now += 1s;
  log.flush_if_due();
  EXPECT_EQ(contents(log), "Password: ********\n[tell] ****************!\n********> ");
  BufferUpdate done[] = {BufferUpdate::append(text("look")), BufferUpdate::end_line()};
  ASSERT_TRUE(log.mirror(done).has_value());
  log.flush_log();
  EXPECT_EQ(contents(log), "Password: ********\n[tell] ****************!\n********> look\n");
}

// A batch of whole lines larger than the write buffer, one line of them
// larger than the buffer alone, some masked: every line is written once, in
// order, and the prompt after them is rewound to the right place.
TEST_F(SessionLogTest, BatchLargerThanTheBufferIsWrittenWholeAndPromptsRewindAfterIt) {
  auto log = make_log();
  log.set_log_enabled(true);
  const std::string secrets[] = {"hunter2"};
  log.mask(secrets);
  std::vector<BufferUpdate> updates;
  std::string expected;
  for (int i = 0; i < 1200; ++i) {
    std::string line = i % 100 == 7 ? "say hunter2 " + std::to_string(i) : std::string(90, 'a' + i % 26);
    if (i == 600) line = std::string(70 * 1024, 'z');
    updates.push_back(BufferUpdate::append(text(line)));
    updates.push_back(BufferUpdate::end_line());
    expected += i % 100 == 7 ? "say ******** " + std::to_string(i) : line;
    expected += '\n';
  }
  updates.push_back(BufferUpdate::append(text("HP 10> ")));
  ASSERT_TRUE(log.mirror(updates).has_value());
  now += 3s;
  ASSERT_TRUE(log.mirror({}).has_value());
  EXPECT_EQ(contents(log), expected + "HP 10> ");

  BufferUpdate done[] = {BufferUpdate::append(text("look")), BufferUpdate::end_line(),
                         BufferUpdate::append(text("after")), BufferUpdate::end_line()};
  ASSERT_TRUE(log.mirror(done).has_value());
  log.flush_log();
  EXPECT_EQ(contents(log), expected + "HP 10> look\nafter\n");
}

TEST_F(SessionLogTest, RetractedPromptLeavesNothingAndCopiesAreWrittenInOrder) {
  auto log = make_log();
  log.set_log_enabled(true);
  BufferUpdate updates[] = {BufferUpdate::append(text("prompt> ")),  BufferUpdate::retract_open_line(),
                            BufferUpdate::append_to(3, text("tell")), BufferUpdate::append(text("tell")),
                            BufferUpdate::end_line(),                BufferUpdate::clear(0)};
  ASSERT_TRUE(log.mirror(updates).has_value());
  log.flush_log();
  EXPECT_EQ(contents(log), "tell\ntell\n");
}

TEST_F(SessionLogTest, DisconnectWithOpenPromptKeepsItAndLaterLinesFollow) {
  auto log = make_log();
  log.set_log_enabled(true);
  BufferUpdate prompt[] = {BufferUpdate::append(text("Password: "))};
  ASSERT_TRUE(log.mirror(prompt).has_value());
  now += 2s;
  ASSERT_TRUE(log.mirror({}).has_value());  // provisional prompt on disk
  log.flush_log();
  BufferUpdate later[] = {BufferUpdate::append_to(0, text("Reconnected."))};
  ASSERT_TRUE(log.mirror(later).has_value());
  log.flush_log();
  EXPECT_EQ(contents(log), "Password: Reconnected.\n");
}

TEST_F(SessionLogTest, TwoLogsInOneSecondNeverShareAFile) {
  auto a = make_log();
  auto b = make_log();
  a.set_log_enabled(true);
  BufferUpdate line[] = {BufferUpdate::append(text("first session")), BufferUpdate::end_line()};
  ASSERT_TRUE(a.mirror(line).has_value());
  a.flush_log();
  b.set_log_enabled(true);
  ASSERT_TRUE(b.has_writer());
  EXPECT_NE(a.path(), b.path());
  EXPECT_EQ(b.path().filename().string().substr(b.path().filename().string().size() - 6), "-2.log");
  EXPECT_EQ(contents(a), "first session\n");
}

TEST_F(SessionLogTest, SwitchingOffAndOnOpensANewFile) {
  auto log = make_log();
  log.set_log_enabled(true);
  const auto first = log.path();
  BufferUpdate line[] = {BufferUpdate::append(text("kept")), BufferUpdate::end_line()};
  ASSERT_TRUE(log.mirror(line).has_value());
  log.set_log_enabled(false);
  EXPECT_FALSE(log.has_writer());
  log.set_log_enabled(true);
  EXPECT_NE(log.path(), first);
  EXPECT_EQ(test::read_text_file(first), "kept\n");
}

TEST_F(SessionLogTest, MissingLogsDirectoryMeansNoLogUntilSwitchedOffAndOn) {
  std::filesystem::remove_all(home() / "srv" / "logs");
  auto log = make_log();
  log.set_log_enabled(true);
  EXPECT_TRUE(log.enabled());
  EXPECT_FALSE(log.has_writer());
  std::filesystem::create_directories(home() / "srv" / "logs");
  log.set_log_enabled(true);  // same value: nothing happens
  EXPECT_FALSE(log.has_writer());
  log.set_log_enabled(false);
  log.set_log_enabled(true);
  EXPECT_TRUE(log.has_writer());
}

TEST_F(SessionLogTest, WriteFailureStopsTheLogInsteadOfHoldingOutput) {
  // A file-size limit makes every write past 16 bytes fail (EFBIG); the limit
  // is process-wide, so this runs in a child.
  auto child = [&] {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim;
    lim.rlim_cur = lim.rlim_max = 16;
    ::setrlimit(RLIMIT_FSIZE, &lim);
    auto log = make_log();
    log.set_log_enabled(true);
    BufferUpdate line[] = {BufferUpdate::append(text(std::string(100, 'x'))), BufferUpdate::end_line()};
    now += 3s;
    const bool failed = !log.mirror(line).has_value();
    const bool stopped = log.stopped();
    const bool later_ok = log.mirror(line).has_value();
    const auto notices = log.take_notices();
    const bool told = notices.size() == 1 && notices[0].find("File too large") != std::string::npos;
    std::exit(failed && stopped && later_ok && told ? 0 : 1);
  };
  EXPECT_EXIT(child(),
      ::testing::ExitedWithCode(0), "");
}

// The logs directory on a small file system that runs full: the log stops
// with a word for the pane, keeps what it held, counts what it cannot take,
// and once space returns writes on with a line saying what was lost.
TEST_F(SessionLogTest, FullDiskStopsTheLogWhichResumesWithWhatWasLostOnceSpaceReturns) {
  test::SmallFileSystem disk(home() / "srv" / "logs", 64 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  auto log = make_log();
  log.set_log_enabled(true);
  ASSERT_TRUE(log.has_writer());
  const auto line = [](std::string_view s) {
    return std::vector<BufferUpdate>{BufferUpdate::append(text(s)), BufferUpdate::end_line()};
  };
  ASSERT_TRUE(log.mirror(line("one")).has_value());
  now += 3s;
  ASSERT_TRUE(log.mirror({}).has_value());
  EXPECT_TRUE(log.take_notices().empty());

  disk.fill();
  // Lines that need a new block of the file: their write-out fails.
  const std::string two(3000, 'b'), three(3000, 'c');
  std::vector<BufferUpdate> batch = line(two);
  for (auto& u : line(three)) batch.push_back(u);
  batch.push_back(BufferUpdate::append(text("HP> ")));
  now += 3s;
  EXPECT_FALSE(log.mirror(batch).has_value());
  EXPECT_TRUE(log.stopped());
  auto notices = log.take_notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "Session log stopped: No space left on device (os error 28). Lines are not logged until it can write again.");

  // While stopped, lines are counted, not kept; the prompt's line completes.
  std::vector<BufferUpdate> lost{BufferUpdate::append(text("look")), BufferUpdate::end_line()};
  for (auto& u : line("lost two")) lost.push_back(u);
  EXPECT_TRUE(log.mirror(lost).has_value());
  now += 3s;
  log.flush_if_due();  // still full: no resumption, no second notice
  EXPECT_TRUE(log.stopped());
  EXPECT_TRUE(log.take_notices().empty());

  disk.free_space();
  now += 3s;
  log.flush_if_due();
  EXPECT_FALSE(log.stopped());
  notices = log.take_notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "Session log resumed: 2 lines were not logged.");
  ASSERT_TRUE(log.mirror(line("after")).has_value());
  log.flush_log();
  const std::string file = contents(log);
  const std::string before = "one\n" + two + "\n" + three + "\n";
  ASSERT_EQ(file.substr(0, before.size()), before);
  const std::string rest = file.substr(before.size());
  EXPECT_THAT(rest, ::testing::MatchesRegex(
                        R"(\[2 lines not logged from [0-9:]{8} to [0-9:]{8}: No space left on device \(os error 28\)\])"
                        "\nafter\n"));
}

// A log opened on a full disk: the file is made but nothing reaches it.
// The pane hears of it at the first write-out, and the log fills once it
// can, rather than staying empty for the whole session.
TEST_F(SessionLogTest, LogOpenedOnAFullDiskSaysSoAndFillsOnceItCan) {
  test::SmallFileSystem disk(home() / "srv" / "logs", 16 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  disk.fill();
  auto log = make_log();
  log.set_log_enabled(true);
  ASSERT_TRUE(log.has_writer()) << "an empty file needs no block";
  BufferUpdate first[] = {BufferUpdate::append(text("Welcome!")), BufferUpdate::end_line()};
  ASSERT_TRUE(log.mirror(first).has_value());
  now += 1s;
  log.flush_if_due();
  ASSERT_TRUE(log.stopped());
  EXPECT_EQ(log.take_notices().size(), 1u);
  EXPECT_EQ(contents(log), "");

  disk.free_space();
  now += 1s;
  log.flush_if_due();
  EXPECT_TRUE(log.stopped()) << "tries again only every two seconds";
  now += 1s;
  log.flush_if_due();
  EXPECT_FALSE(log.stopped());
  EXPECT_EQ(log.take_notices(), std::vector<std::string>{"Session log resumed."});
  EXPECT_EQ(contents(log), "Welcome!\n") << "nothing was lost: what stood buffered went out";
}

// No room even for the file's entry: the pane hears why, and the log is
// opened once there is room, without switching logging off and on.
TEST_F(SessionLogTest, LogThatCannotBeCreatedOnAFullDiskStartsOnceThereIsRoom) {
  test::SmallFileSystem disk(home() / "srv" / "logs", 16 * 1024, 2);
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  disk.fill();  // the filler takes the last file entry
  auto log = make_log();
  log.set_log_enabled(true);
  ASSERT_FALSE(log.has_writer());
  auto notices = log.take_notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("No space left on device"), std::string::npos) << notices[0];
  log.flush_if_due();
  EXPECT_FALSE(log.has_writer());

  disk.free_space();
  now += 1s;
  log.flush_if_due();
  EXPECT_FALSE(log.has_writer()) << "tries again only every two seconds";
  now += 1s;
  log.flush_if_due();
  ASSERT_TRUE(log.has_writer());
  EXPECT_EQ(log.take_notices(), std::vector<std::string>{"Session log started."});
  BufferUpdate line[] = {BufferUpdate::append(text("hello")), BufferUpdate::end_line()};
  ASSERT_TRUE(log.mirror(line).has_value());
  log.flush_log();
  EXPECT_EQ(contents(log), "hello\n");
}

TEST_F(SessionLogTest, NamesThatEscapeTheServerDirectoryAreRefused) {
  SessionLog log(korvel_home(), "..", "Hero");
  auto st = log.start_logging();
  ASSERT_FALSE(st.has_value());
  SessionLog log2(korvel_home(), "srv", "../../escape");
  EXPECT_FALSE(log2.start_logging().has_value());
}

// A crash writes out what the log still buffers. The child mirrors the
// server's lines as they arrive on a socket, with a clock that never moves
// (so nothing is written out by time), and the parent kills it with SIGSEGV.
// The crash handler must not wait for ever on a buffer that the crashed
// thread itself holds: the second case leaves one held.
TEST_F(SessionLogTest, CrashWritesOutWhatIsBuffered) {
  for (const bool other_held : {false, true}) {
    SCOPED_TRACE(other_held ? "another buffer held by the crashing thread" : "nothing held");
    const auto dir = home() / "srv" / "logs";
    for (const auto& entry : std::filesystem::directory_iterator(dir)) std::filesystem::remove(entry.path());
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(sv[0]);
      process::install_crash_handler();
      process::CrashFlush other;
      if (other_held) other.hold();
      auto log = make_log();
      log.set_log_enabled(true);
      if (!log.has_writer()) ::_exit(100);
      std::string pending;
      int lines = 0;
      while (lines < 3) {
        char buf[64];
        const ssize_t n = ::read(sv[1], buf, sizeof buf);
        if (n <= 0) ::_exit(101);
        pending.append(buf, static_cast<std::size_t>(n));
        for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
          BufferUpdate updates[] = {BufferUpdate::append(text(pending.substr(0, nl))), BufferUpdate::end_line()};
          if (!log.mirror(updates)) ::_exit(102);
          pending.erase(0, nl + 1);
          ++lines;
        }
      }
      BufferUpdate prompt[] = {BufferUpdate::append(text("HP 10> "))};
      if (!log.mirror(prompt)) ::_exit(102);
      log.flush_if_due();  // the clock stands still: nothing is due
      if (!contents(log).empty()) ::_exit(103);
      if (::write(sv[1], "R", 1) != 1) ::_exit(104);
      for (;;) ::pause();
    }
    ::close(sv[1]);
    // One line split across writes, as a server's reads come.
    for (const char* part : {"You see a ro", "ad.\nA goblin ", "arrives.\nIt attacks!\n"}) {
      ASSERT_EQ(::write(sv[0], part, std::strlen(part)), static_cast<ssize_t>(std::strlen(part)));
    }
    char ready = 0;
    const bool mirrored = ::read(sv[0], &ready, 1) == 1;
    ::kill(child, SIGSEGV);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(sv[0]);
    ASSERT_TRUE(mirrored) << "the child stopped early with status " << status;
    // Killed by the signal; a sanitizer's own handler, last in the chain,
    // ends the process with an exit status of its own instead.
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) < 100))
        << status;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(test::read_text_file(files[0]), "You see a road.\nA goblin arrives.\nIt attacks!\n");
  }
}

TEST(SessionLogNames, RawLogNameHasMilliseconds) {
  const auto t = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'042));
  const auto name = SessionLog::raw_log_name("Hero", t);
  EXPECT_EQ(name, "Hero-" + SessionLog::file_timestamp(t) + ".042.raw.log");
  EXPECT_EQ(SessionLog::file_timestamp(t).size(), 19u);
}

// The raw log's place is checked as the session log's is: a server or
// character name that is not one path component gets no raw log at all.
TEST(SessionLogNames, RawLogPathRefusesNamesThatLeaveTheLogsDirectory) {
  const std::filesystem::path home = "/home/u/.korvel";
  const auto t = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'042));
  struct Case {
    std::string server;
    std::string character;
    bool ok;
  };
  const Case cases[] = {
      {"srv", "Hero", true},          {"srv", "../../escape", false}, {"srv", "..", false},
      {"srv", "", false},             {"..", "Hero", false},          {"a/b", "Hero", false},
      {"srv", std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    auto path = SessionLog::raw_log_path(home, c.server, c.character, t);
    EXPECT_EQ(path.has_value(), c.ok) << c.server << " / " << c.character;
    if (path) {
      EXPECT_EQ(*path, home / "srv" / "logs" / SessionLog::raw_log_name("Hero", t));
    }
  }
}

}  // namespace
}  // namespace korvel::runtime
