// Whole sessions: `runtime::spawn` with its real runtime thread, talking to a
// scripted telnet server on 127.0.0.1, observed only through the session
// event queue, the registry, the server and the session log file.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/process/crash_handler.h"
#include "core/runtime/action_loop.h"
#include "core/runtime/inspector_address.h"
#include "core/runtime/registry.h"
#include "core/runtime/spawn.h"
#include "core/telnet/telnet_codes.h"
#include "support/runtime_harness.h"
#include "support/scripted_telnet_server.h"
#include "support/server_thread.h"
#include "support/small_file_system.h"
#include "support/temp_home.h"

namespace korvel::runtime {
namespace {

namespace asio = boost::asio;
using session::RuntimeAction;
using session::share_text;
using session::share_texts;
using test::ScriptedTelnetServer;
using Step = ScriptedTelnetServer::Step;
using test::ServerThread;

// A guard against hangs, not a timing assertion: every wait below ends long
// before it unless the runtime is stuck.
constexpr auto kPatience = std::chrono::seconds(20);

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (const int b : list) s.push_back(static_cast<char>(b));
  return s;
}

// Events as short words; the buffer updates of consecutive batches run
// together in one bracket, since where the runtime cuts its batches depends
// on timing.
std::string trace(const std::vector<session::SessionEvent>& events) {
  std::string out;
  bool in_updates = false;
  for (const auto& e : events) {
    if (const auto* b = e.get_if<session::SessionEvent::BufferUpdates>()) {
      out += in_updates ? " " : (out.empty() ? "[" : " [");
      out += test::render_updates(*b->updates);
      in_updates = true;
      continue;
    }
    if (in_updates) out += "]";
    in_updates = false;
    if (!out.empty()) out += ' ';
    if (e.get_if<session::SessionEvent::RuntimeReady>()) {
      out += "ready";
    } else if (e.get_if<session::SessionEvent::Connected>()) {
      out += "connected";
    } else if (e.get_if<session::SessionEvent::Disconnected>()) {
      out += "disconnected";
    } else {
      out += fmt::format("event{}", e.index());
    }
  }
  if (in_updates) out += "]";
  return out;
}

std::size_t count_words(const std::string& text, const std::string& word) {
  std::istringstream in(text);
  std::size_t n = 0;
  for (std::string w; in >> w;) n += w == word ? 1 : 0;
  return n;
}

// The user interface's side of a session: takes every event the moment the
// runtime sends it (on the runtime's thread, through the wake callback). A
// gate holds the runtime thread inside the send of the first event that
// shows a chosen text, so the test can queue actions behind a known point.
class EventPump {
 public:
  explicit EventPump(session::EventReceiver receiver) : receiver_(std::move(receiver)) {
    receiver_.set_on_ready([this] { pull(); });
    pull();
  }

  void set_gate(std::string text) {
    std::lock_guard lock(mutex_);
    gate_text_ = std::move(text);
  }

  bool wait_at_gate() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return held_; });
  }

  void open_gate() {
    std::lock_guard lock(mutex_);
    gate_text_.reset();
    gate_open_ = true;
    changed_.notify_all();
  }

  bool wait_for_text(const std::string& text) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return trace(events_).find(text) != std::string::npos; });
  }

  // Waits until every sender is gone and everything sent was taken.
  bool wait_ended() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return ended_; });
  }

  std::vector<session::SessionEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  std::vector<session::SessionId> tags() {
    std::lock_guard lock(mutex_);
    return tags_;
  }

  bool ended() {
    std::lock_guard lock(mutex_);
    return ended_;
  }

  std::optional<session::ActionSender> actions() {
    std::lock_guard lock(mutex_);
    for (const auto& e : events_) {
      if (const auto* ready = e.get_if<session::SessionEvent::RuntimeReady>()) return ready->actions;
    }
    return std::nullopt;
  }

 private:
  void pull() {
    std::lock_guard pulling(pull_mutex_);
    while (auto tagged = receiver_.try_receive()) {
      std::unique_lock lock(mutex_);
      tags_.push_back(tagged->session);
      events_.push_back(std::move(tagged->event));
      const bool hold = gate_text_ && trace({events_.back()}).find(*gate_text_) != std::string::npos;
      if (hold) held_ = true;
      changed_.notify_all();
      if (hold) changed_.wait(lock, [&] { return gate_open_; });
    }
    std::lock_guard lock(mutex_);
    ended_ = receiver_.ended();
    changed_.notify_all();
  }

  std::mutex pull_mutex_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<session::SessionEvent> events_;
  std::vector<session::SessionId> tags_;
  std::optional<std::string> gate_text_;
  bool held_ = false;
  bool gate_open_ = false;
  bool ended_ = false;
  session::EventReceiver receiver_;
};

std::shared_ptr<const SessionParams> params(session::SessionId id, const config::Home& home) {
  return std::make_shared<const SessionParams>(SessionParams{
      .id = id,
      .home = home,
      .server = std::make_shared<const std::string>("srv"),
      .character = std::make_shared<const std::string>("Hero"),
      .subtext = std::make_shared<const std::string>("the bold"),
      .widget_reset = {},
      .engine_factory = {},
  });
}

session::RuntimeAction connect_to(std::uint16_t port, std::optional<std::string> on_connect = std::nullopt,
                         std::vector<std::string> redactions = {}) {
  session::RuntimeAction::Connect c{session::share_text("127.0.0.1"), session::share_texts(std::move(redactions)), std::nullopt, port};
  if (on_connect) c.send_on_connect = session::share_text(std::move(*on_connect));
  return c;
}

session::RuntimeAction submit(std::string text) { return session::RuntimeAction::SubmitLine{session::share_text(std::move(text))}; }

struct TriggerSpec {
  std::string name;
  std::string pattern;
  std::string command;
  bool prompt = false;
  bool raw = false;
};

session::RuntimeAction add_trigger(TriggerSpec spec) {
  config::TriggerDefinition def;
  (spec.raw ? def.raw_patterns : def.patterns) = std::vector<std::string>{std::move(spec.pattern)};
  def.script = std::move(spec.command);
  def.prompt = spec.prompt;
  return session::RuntimeAction::AddTrigger{std::move(def), session::Origin(), std::nullopt, std::nullopt,
                                   session::share_text(std::move(spec.name)), session::IsolateId::main()};
}

// Every buffer update shown, batches joined by spaces.
std::string shown_updates(const std::vector<session::SessionEvent>& events) {
  std::string shown;
  for (const auto& e : events) {
    if (const auto* b = e.get_if<session::SessionEvent::BufferUpdates>()) {
      if (!shown.empty()) shown += ' ';
      shown += test::render_updates(*b->updates);
    }
  }
  return shown;
}

session::RuntimeAction incoming(std::string text) {
  return session::RuntimeAction::IncomingLine{
      lines::share(lines::StyledLine::from_role_str(text, lines::StyleColor::role_echo()))};
}

// Asks the session to end and joins every runtime thread; a thread that does
// not end is a hang, reported as such instead of blocking the suite.
void shut_down(const session::ActionSender& actions) {
  ASSERT_TRUE(session::post_action(actions, session::RuntimeAction::Shutdown{}));
  for (auto& t : registry::take_runtime_threads()) {
    auto joined = std::async(std::launch::async, [&t] { t.join(); });
    if (joined.wait_for(kPatience) != std::future_status::ready) {
      std::fprintf(stderr, "A session runtime thread did not end after Shutdown\n");
      std::abort();
    }
  }
}

class SessionE2eTest : public test::TempHome {
 protected:
  void enable_logging() {
    test::write_text_file(home() / "settings.json", R"({"logging": {"enabled": true}})");
    std::filesystem::create_directories(home() / "srv" / "logs");
  }

  std::vector<std::filesystem::path> log_files() const {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(home() / "srv" / "logs", ec)) {
      out.push_back(entry.path());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(SessionE2eTest, StartsWithLoadingNoticeThenReadyAndEndsOnShutdown) {
  constexpr session::SessionId kId = 4101;
  EventPump pump(spawn(params(kId, korvel_home())));
  ASSERT_TRUE(pump.wait_for_text("ready"));
  EXPECT_EQ(trace(pump.events()), "[A(Loading session...) E] ready");

  {
    // A handle taken from the registry keeps the session's queues open, so
    // it is let go before the end is awaited.
    const auto entry = registry::get_runtime(kId);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(*(*entry)->character, "Hero");
    EXPECT_EQ(*(*entry)->subtext, "the bold");
  }

  shut_down(*pump.actions());
  EXPECT_FALSE(registry::get_runtime(kId).has_value());
  // Every sender went with the thread: the user interface sees the end.
  EXPECT_TRUE(pump.ended());
  for (const session::SessionId tag : pump.tags()) EXPECT_EQ(tag, kId);
}

// Logs in with a secret, meets a prompt, sends a command after it and loses
// the connection; the pane, the server and the log file each get their part.
TEST_F(SessionE2eTest, LoginPromptCommandAndDisconnect) {
  enable_logging();
  constexpr session::SessionId kId = 4102;
  const std::string login = "connect Hero s3cret s3cret";
  ServerThread server({Step::receive(login.size() + 2), Step::send("Welcome, Hero\r\nHP 10> "), Step::receive(6),
                       Step::send("You see a road.\r\n"), Step::close()});
  EventPump pump(spawn(params(kId, korvel_home())));
  ASSERT_TRUE(pump.wait_for_text("ready"));
  const auto actions = *pump.actions();

  ASSERT_TRUE(session::post_action(actions, connect_to(server.port(), login, {"s3cret"})));
  ASSERT_TRUE(pump.wait_for_text("A(HP 10> )"));
  ASSERT_TRUE(session::post_action(actions, submit("look")));
  ASSERT_TRUE(pump.wait_for_text("A(Connection lost)"));
  EXPECT_EQ(server.received(), login + "\r\nlook\r\n");
  EXPECT_TRUE(server.finished());
  shut_down(actions);

  const auto events = pump.events();
  std::string shown;
  for (const auto& e : events) {
    if (const auto* b = e.get_if<session::SessionEvent::BufferUpdates>()) {
      if (!shown.empty()) shown += ' ';
      shown += test::render_updates(*b->updates);
    }
  }
  // The secret never shows; the prompt and the command form one line.
  EXPECT_EQ(shown, fmt::format("A(Loading session...) E A(Connecting to 127.0.0.1:{}...) E A(Connected.) E "
                               "A(connect Hero ******** ********) E A(Welcome, Hero) E A(HP 10> ) A(look) E "
                               "A(You see a road.) E A(Connection lost) E",
                               server.port()));
  // The disconnect comes after the last game line and before its notice.
  const std::string all = trace(events);
  EXPECT_NE(all.find("A(You see a road.) E] disconnected [A(Connection lost) E]"), std::string::npos) << all;
  EXPECT_EQ(count_words(all, "connected"), 1u) << all;
  EXPECT_EQ(count_words(all, "disconnected"), 1u) << all;
  EXPECT_LT(all.find(" connected"), all.find("disconnected"));

  const auto files = log_files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].filename().string().starts_with("Hero-")) << files[0];
  EXPECT_EQ(files[0].extension(), ".log");
  EXPECT_EQ(test::read_text_file(files[0]), fmt::format("Connecting to 127.0.0.1:{}...\n"
                                                        "Connected.\n"
                                                        "connect Hero ******** ********\n"
                                                        "Welcome, Hero\n"
                                                        "HP 10> look\n"
                                                        "You see a road.\n"
                                                        "Connection lost\n",
                                                        server.port()));
}

// A server that echoes the password back: the pane shows what the server
// sent, but the session log (owner-only) holds the mask in its place.
TEST_F(SessionE2eTest, EchoedPasswordIsMaskedInTheLog) {
  enable_logging();
  ::umask(022);
  constexpr session::SessionId kId = 4108;
  const std::string login = "connect Hero s3cret";
  ServerThread server({Step::receive(login.size() + 2), Step::send("Password s3cret accepted.\r\n"), Step::close()});
  EventPump pump(spawn(params(kId, korvel_home())));
  ASSERT_TRUE(pump.wait_for_text("ready"));
  const auto actions = *pump.actions();
  ASSERT_TRUE(session::post_action(actions, connect_to(server.port(), login, {"s3cret"})));
  ASSERT_TRUE(pump.wait_for_text("A(Connection lost)"));
  shut_down(actions);

  const auto files = log_files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(test::read_text_file(files[0]), fmt::format("Connecting to 127.0.0.1:{}...\n"
                                                        "Connected.\n"
                                                        "connect Hero ********\n"
                                                        "Password ******** accepted.\n"
                                                        "Connection lost\n",
                                                        server.port()));
  struct stat st{};
  ASSERT_EQ(::stat(files[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A session killed by SIGSEGV just after the server's lines arrived: the
// session log still buffered them (it writes out once a second) and the
// crash handler wrote them out; the raw log has every byte received.
TEST_F(SessionE2eTest, CrashKeepsWhatArrivedInBothLogs) {
  test::write_text_file(home() / "settings.json", R"({"logging": {"enabled": true, "log_raw": true}})");
  std::filesystem::create_directories(home() / "srv" / "logs");
  const std::string sent = "You see a road.\r\nA goblin arrives.\r\n";
  ServerThread server({Step::send(sent), Step::await_client_close()});
  // A sanitizer's handler, last in the chain, ends the process with an exit
  // status of its own instead of the signal.
  const auto crashed = [](int status) {
    return (WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) ||
           (WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) < 100);
  };
  EXPECT_EXIT(
      {
        process::install_crash_handler();
        EventPump pump(spawn(params(4190, korvel_home())));
        if (!pump.wait_for_text("ready")) std::_Exit(101);
        if (!session::post_action(*pump.actions(), connect_to(server.port()))) std::_Exit(102);
        if (!pump.wait_for_text("A(A goblin arrives.)")) std::_Exit(103);
        ::kill(::getpid(), SIGSEGV);
        for (;;) ::pause();
      },
      crashed, "");
  server.stop();

  std::string session_log, raw_log;
  for (const auto& file : log_files()) {
    const std::string name = file.filename().string();
    (name.ends_with(".raw.log") ? raw_log : session_log) = test::read_text_file(file);
  }
  EXPECT_NE(session_log.find("Connected.\nYou see a road.\nA goblin arrives.\n"), std::string::npos) << session_log;
  EXPECT_EQ(raw_log, sent);
}

// Shutting down while connected ends the connection and the thread; the
// prompt still open is in the log, once, without a line feed.
TEST_F(SessionE2eTest, ShutdownWhileConnectedEndsTheThread) {
  enable_logging();
  constexpr session::SessionId kId = 4103;
  ServerThread server({Step::send("Name: "), Step::await_client_close()});
  EventPump pump(spawn(params(kId, korvel_home())));
  ASSERT_TRUE(pump.wait_for_text("ready"));
  const auto actions = *pump.actions();
  ASSERT_TRUE(session::post_action(actions, connect_to(server.port())));
  ASSERT_TRUE(pump.wait_for_text("A(Name: )"));
  shut_down(actions);
  EXPECT_FALSE(registry::get_runtime(kId).has_value());
  EXPECT_TRUE(server.wait_finished()) << "the server saw the client close";
  server.stop();

  const auto files = log_files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(test::read_text_file(files[0]),
            fmt::format("Connecting to 127.0.0.1:{}...\nConnected.\nName: ", server.port()));
}

TEST_F(SessionE2eTest, UserDisconnectSendsDisconnectedThenNotice) {
  constexpr session::SessionId kId = 4104;
  ServerThread server({Step::send("hello\r\n"), Step::await_client_close()});
  EventPump pump(spawn(params(kId, korvel_home())));
  ASSERT_TRUE(pump.wait_for_text("ready"));
  const auto actions = *pump.actions();
  ASSERT_TRUE(session::post_action(actions, connect_to(server.port())));
  ASSERT_TRUE(pump.wait_for_text("A(hello) E"));
  ASSERT_TRUE(session::post_action(actions, session::RuntimeAction::Disconnect{}));
  ASSERT_TRUE(pump.wait_for_text("A(Disconnected.) E"));
  shut_down(actions);
  server.stop();

  const std::string all = trace(pump.events());
  EXPECT_NE(all.find("disconnected [A(Disconnected.) E]"), std::string::npos) << all;
  EXPECT_EQ(count_words(all, "connected"), 1u) << all;
  EXPECT_EQ(count_words(all, "disconnected"), 1u) << all;
}

// Actions queued behind a reload: lines and echoes survive into the new run
// in their order, script calls are dropped, and the new run is ready again.
TEST_F(SessionE2eTest, ReloadKeepsQueuedLinesAndDropsScriptCalls) {
  constexpr session::SessionId kId = 4105;
  EventPump pump(spawn(params(kId, korvel_home())));
  ASSERT_TRUE(pump.wait_for_text("ready"));
  const auto actions = *pump.actions();

  pump.set_gate("A(gate)");
  ASSERT_TRUE(session::post_action(actions, session::RuntimeAction::Echo{session::share_text("gate")}));
  ASSERT_TRUE(pump.wait_at_gate());
  // The runtime thread is held inside the flush of "gate": all of these
  // wait in the queue together.
  const auto no_captures = std::make_shared<const session::CaptureList>();
  ASSERT_TRUE(session::post_action(actions, session::RuntimeAction::Reload{}));
  ASSERT_TRUE(session::post_action(actions, incoming("kept line")));
  ASSERT_TRUE(session::post_action(
      actions, session::RuntimeAction::CallJsFunction{no_captures, session::IsolateId::main(), 1, std::nullopt, 0}));
  ASSERT_TRUE(session::post_action(
      actions, session::RuntimeAction::RunScript{no_captures, session::IsolateId::main(), 2, std::nullopt, 0}));
  ASSERT_TRUE(session::post_action(actions, session::RuntimeAction::Echo{session::share_text("kept echo")}));
  pump.open_gate();

  ASSERT_TRUE(pump.wait_for_text("A(kept echo) E"));
  shut_down(actions);
  // Without a script engine, a script call that ran would have left an
  // "Error in runtime" notice.
  // event4 is ClearHotkeys: the new run starts without the old hotkeys.
  EXPECT_EQ(trace(pump.events()), "[A(Loading session...) E] ready [A(gate) E A(Reloading scripts...) E] event4 ready "
                                  "[A(kept line) E A(kept echo) E]");
}

// A reload makes the scripts anew but the transcript of the session goes on
// in the file it had.
TEST_F(SessionE2eTest, ReloadKeepsTheSessionLogFile) {
  enable_logging();
  constexpr session::SessionId kId = 4110;
  EventPump pump(spawn(params(kId, korvel_home())));
  ASSERT_TRUE(pump.wait_for_text("ready"));
  const auto actions = *pump.actions();
  ASSERT_TRUE(session::post_action(actions, session::RuntimeAction::Echo{session::share_text("before")}));
  ASSERT_TRUE(session::post_action(actions, session::RuntimeAction::Reload{}));
  ASSERT_TRUE(pump.wait_for_text("event4 ready"));
  ASSERT_TRUE(session::post_action(actions, session::RuntimeAction::Echo{session::share_text("after")}));
  ASSERT_TRUE(pump.wait_for_text("A(after) E"));
  shut_down(actions);

  const auto files = log_files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(test::read_text_file(files[0]), "before\nReloading scripts...\nafter\n");
}

// The session's logs directory is on a small file system that is full from
// the start: the pane says that logging stopped and why, and once space
// returns it says that logging resumed; the file then says what it lost.
TEST_F(SessionE2eTest, FullDiskIsToldInThePaneAndTheLogResumesWhenSpaceReturns) {
  enable_logging();
  test::SmallFileSystem disk(home() / "srv" / "logs", 16 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  disk.fill();
  constexpr session::SessionId kId = 4111;
  EventPump pump(spawn(params(kId, korvel_home())));
  ASSERT_TRUE(pump.wait_for_text("ready"));
  const auto actions = *pump.actions();
  ASSERT_TRUE(session::post_action(actions, session::RuntimeAction::Echo{session::share_text("first")}));
  ASSERT_TRUE(pump.wait_for_text(
      "A(Session log stopped: No space left on device (os error 28). Lines are not logged until it can write again.) E"))
      << trace(pump.events());
  ASSERT_TRUE(session::post_action(actions, session::RuntimeAction::Echo{session::share_text("lost")}));
  ASSERT_TRUE(pump.wait_for_text("A(lost) E"));
  disk.free_space();
  ASSERT_TRUE(pump.wait_for_text("A(Session log resumed: 1 line was not logged.) E"));
  ASSERT_TRUE(session::post_action(actions, session::RuntimeAction::Echo{session::share_text("later")}));
  ASSERT_TRUE(pump.wait_for_text("A(later) E"));
  shut_down(actions);

  const auto files = log_files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_THAT(test::read_text_file(files[0]),
              ::testing::MatchesRegex("first\n"
                                      R"(\[1 line not logged from [0-9:]{8} to [0-9:]{8}: )"
                                      R"(No space left on device \(os error 28\)\])"
                                      "\nlater\n"));
}

// Reads split lines anywhere (here 300 ms apart): a trigger still sees the
// whole line, and what triggers send is echoed below the line that fired
// them, not above it or inside it.
TEST_F(SessionE2eTest, TriggersSeeWholeLinesAndTheirEchoesFollowTheLine) {
  constexpr session::SessionId kId = 4108;
  ServerThread server({Step::send("[ Exits: s ]\r\n"), Step::receive(17), Step::send("A large rat arr"),
                       Step::pause(300), Step::send("ives from the north.\r\n"), Step::receive(10),
                       Step::send("You feel hungry"), Step::receive(11), Step::send(" and tired.\r\n"),
                       Step::close()});
  EventPump pump(spawn(params(kId, korvel_home())));
  ASSERT_TRUE(pump.wait_for_text("ready"));
  const auto actions = *pump.actions();
  ASSERT_TRUE(session::post_action(actions, add_trigger({"exits", R"(^\[ Exits: (\w+) \]$)", "say exits are $1"})));
  ASSERT_TRUE(session::post_action(actions, add_trigger({"rat", R"(^A large rat arrives from the (\w+)\.$)",
                                                         "kill rat"})));
  ASSERT_TRUE(session::post_action(actions, add_trigger({"hungry", "hungry$", "eat bread", /*prompt=*/true})));
  ASSERT_TRUE(session::post_action(actions, connect_to(server.port())));
  ASSERT_TRUE(pump.wait_for_text("A(Connection lost)"));
  shut_down(actions);
  EXPECT_EQ(server.received(), "say exits are s\r\nkill rat\r\neat bread\r\n");

  const std::string shown = shown_updates(pump.events());
  EXPECT_NE(shown.find("A([ Exits: s ]) E A(say exits are s) E"), std::string::npos) << shown;
  EXPECT_NE(shown.find("A(A large rat arr) A(ives from the north.) E A(kill rat) E"), std::string::npos) << shown;
  // The prompt trigger fired on the open line: its echo goes above it on a
  // line of its own, and the server's line stays one line.
  EXPECT_NE(shown.find("A(You feel hungry) R A(eat bread) E A(You feel hungry) A( and tired.) E"),
            std::string::npos)
      << shown;
}

// A reload keeps the connection but makes every script part anew: the
// interface forgets the hotkeys, GMCP forgets who asked for modules, and a
// raw trigger registered again still gets raw lines, the first one too.
TEST_F(SessionE2eTest, ReloadClearsHotkeysAndModuleRequestsAndKeepsRawTriggersWorking) {
  constexpr session::SessionId kId = 4109;
  const std::string will_gmcp = bytes({telnet::kIac, telnet::kWill, telnet::kOptGmcp});
  const auto gmcp = [](std::string_view payload) {
    return bytes({telnet::kIac, telnet::kSb, telnet::kOptGmcp}) + std::string(payload) +
           bytes({telnet::kIac, telnet::kSe});
  };
  // GMCP comes up with the default modules only, then the raw trigger fires.
  const std::string answer = bytes({telnet::kIac, telnet::kDo, telnet::kOptGmcp}) +
                             gmcp(R"(Core.Hello {"client":"korvel","version":"0.4.1"})") +
                             gmcp(R"(Core.Supports.Set ["Char 1","Char.Skills 1","Char.Items 1","Room 1"])") +
                             "kill\r\n";
  ServerThread server({Step::receive(4), Step::send(will_gmcp + "\x1b[31mA rat\x1b[0m arrives.\r\n"),
                       Step::receive(answer.size()), Step::close()});
  EventPump pump(spawn(params(kId, korvel_home())));
  ASSERT_TRUE(pump.wait_for_text("ready"));
  const auto actions = *pump.actions();
  ASSERT_TRUE(session::post_action(actions, connect_to(server.port())));
  ASSERT_TRUE(pump.wait_for_text("connected"));
  config::HotkeyDefinition hotkey;
  hotkey.key = "F1";
  hotkey.script = "flee";
  ASSERT_TRUE(session::post_action(
      actions, session::RuntimeAction::AddHotkey{std::nullopt, hotkey, session::Origin(), session::share_text("f"),
                                        session::IsolateId::main()}));
  ASSERT_TRUE(session::post_action(
      actions, session::RuntimeAction::GmcpEnableModule{session::share_text("Quest.Log"), session::IsolateId::main(), 1}));
  ASSERT_TRUE(session::post_action(actions, session::RuntimeAction::Reload{}));
  ASSERT_TRUE(pump.wait_for_text("A(Reloading scripts...) E] event4 ready"));
  // What the interface sends again for the saved automations.
  ASSERT_TRUE(session::post_action(actions, add_trigger({"red rat", R"(^\x1b\[31mA rat)", "kill", false, true})));
  ASSERT_TRUE(session::post_action(actions, submit("go")));
  ASSERT_TRUE(pump.wait_for_text("A(Connection lost)"));
  shut_down(actions);
  // Nothing announces "Quest.Log": no isolate wants it any more.
  EXPECT_EQ(server.received(), "go\r\n" + answer);
}

// The registry takes the owner along: a runtime that ends after a newer
// session took its id leaves the newer entry alone.
TEST_F(SessionE2eTest, StaleRuntimeDoesNotUnregisterItsSuccessor) {
  constexpr session::SessionId kId = 4106;
  EventPump first(spawn(params(kId, korvel_home())));
  ASSERT_TRUE(first.wait_for_text("ready"));
  ASSERT_TRUE(registry::get_runtime(kId).has_value());
  // Identities only: a held handle would keep the first session's queues open.
  const Runtime* first_entry = registry::get_runtime(kId)->get();

  EventPump second(spawn(params(kId, korvel_home())));
  ASSERT_TRUE(second.wait_for_text("ready"));
  ASSERT_TRUE(registry::get_runtime(kId).has_value());
  const Runtime* second_entry = registry::get_runtime(kId)->get();
  EXPECT_NE(second_entry, first_entry) << "the second spawn replaces the entry";

  ASSERT_TRUE(session::post_action(*first.actions(), session::RuntimeAction::Shutdown{}));
  // The first runtime's end shows as the end of its event stream.
  ASSERT_TRUE(first.wait_ended());
  const auto still = registry::get_runtime(kId);
  ASSERT_TRUE(still.has_value());
  EXPECT_EQ(still->get(), second_entry);

  shut_down(*second.actions());
  EXPECT_FALSE(registry::get_runtime(kId).has_value());
}

TEST(RegistryTest, OwnerGuardsUnregistration) {
  constexpr session::SessionId kId = 4107;
  auto make = [&] {
    auto [actions, receiver] = session::make_action_channel();
    auto [events, event_receiver] = sync::make_channel<session::TaggedSessionEvent>(4);
    return std::make_shared<const Runtime>(Runtime{session::share_text("srv"), session::share_text("Hero"), session::share_text(""), actions,
                                                   sync::BroadcastSender<session::AutomationEvent>(1),
                                                   sync::BroadcastSender<session::CatalogueEvent>(1), events, kId});
  };
  const auto old_one = make();
  const auto new_one = make();
  registry::register_session(old_one);
  registry::register_session(new_one);
  registry::set_inspector_address(kId, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 9229));
  EXPECT_EQ(registry::get_runtime(kId)->get(), new_one.get());

  registry::unregister_session(kId, old_one.get());
  EXPECT_EQ(registry::get_runtime(kId)->get(), new_one.get());
  EXPECT_TRUE(registry::get_inspector_address(kId).has_value()) << "the newer session's inspector stays";

  registry::unregister_session(kId, new_one.get());
  EXPECT_FALSE(registry::get_runtime(kId).has_value());
  EXPECT_FALSE(registry::get_inspector_address(kId).has_value());
  registry::unregister_session(kId, new_one.get());  // again: harmless
  EXPECT_FALSE(registry::get_runtime(kId).has_value());
}

// While the server echoes (a password prompt), a typed line goes to the
// server only: no echo, no log line, no record, no "sys:send".
class ServerEchoTest : public test::TempHome {
 protected:
  bool run_until(const std::function<bool()>& done) {
    while (!done()) {
      if (harness.io().run_one_for(kPatience) == 0) return false;
    }
    return true;
  }

  test::RuntimeHarness harness{korvel_home()};
};

TEST_F(ServerEchoTest, TypedLineIsHiddenWhileTheServerEchoes) {
  std::filesystem::create_directories(home() / "srv" / "logs");
  const std::string will_echo = bytes({telnet::kIac, telnet::kWill, telnet::kOptEcho});
  const std::string wont_echo = bytes({telnet::kIac, telnet::kWont, telnet::kOptEcho});
  const std::string do_echo = bytes({telnet::kIac, telnet::kDo, telnet::kOptEcho});
  const std::string dont_echo = bytes({telnet::kIac, telnet::kDont, telnet::kOptEcho});
  const std::string login = "connect Hero s3cret";
  ScriptedTelnetServer server(harness.io().get_executor(),
                              {Step::receive(login.size() + 2), Step::send(will_echo + "Password: "),
                               Step::receive(do_echo.size() + 9), Step::send(wont_echo + "\r\nWelcome\r\n"),
                               Step::receive(dont_echo.size() + 6), Step::close()});
  auto& inner = harness.inner();
  inner.logging_enabled = true;
  std::optional<runtime::RunOutcome> outcome;
  asio::co_spawn(
      harness.io(), [&]() -> asio::awaitable<void> { outcome = co_await runtime::run(inner); }, asio::detached);
  harness.post(connect_to(server.port(), login, {"s3cret"}));

  ASSERT_TRUE(run_until([&] { return inner.server_echoes(); }));
  harness.post(submit("hunter2"));
  ASSERT_TRUE(run_until([&] { return server.received().size() >= login.size() + 2 + do_echo.size() + 9; }));
  // The player types once the line after the echo's end is shown: the
  // network thread may still be making it when the echo flag drops.
  ASSERT_TRUE(run_until([&] {
    const auto& shown = inner.output.emitted_lines();
    return !inner.server_echoes() &&
           std::any_of(shown.begin(), shown.end(), [](const auto& e) { return e.line->text == "Welcome"; });
  }));
  harness.post(submit("look"));
  ASSERT_TRUE(run_until([&] { return server.finished(); }));
  harness.post(session::RuntimeAction::Shutdown{});
  ASSERT_TRUE(run_until([&] { return outcome.has_value(); }));
  inner.log.flush_log();

  EXPECT_EQ(server.received(), login + "\r\n" + do_echo + "hunter2\r\n" + dont_echo + "look\r\n");
  const std::string shown = test::render_batches(harness.take_events());
  EXPECT_EQ(shown.find("hunter2"), std::string::npos) << shown;
  EXPECT_NE(shown.find("A(connect Hero ********) E"), std::string::npos) << shown;
  EXPECT_NE(shown.find("A(look) E"), std::string::npos) << shown;

  std::vector<std::string> recorded;
  for (const auto& e : inner.output.emitted_lines()) recorded.emplace_back(e.line->text);
  EXPECT_EQ(std::count(recorded.begin(), recorded.end(), "connect Hero ********"), 1);
  for (const auto& text : recorded) {
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
  }

  std::vector<std::string> sends;
  for (const auto& call : harness.engine().calls) {
    if (call.starts_with("emit sys:send")) sends.push_back(call);
  }
  EXPECT_EQ(sends, (std::vector<std::string>{R"(emit sys:send {"command":"look"})"}));

  ASSERT_TRUE(inner.log.has_writer());
  const std::string logged = test::read_text_file(inner.log.path());
  EXPECT_EQ(logged.find("hunter2"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("s3cret"), std::string::npos) << logged;
  EXPECT_NE(logged.find("Welcome\nlook\n"), std::string::npos) << logged;
}

}  // namespace
}  // namespace korvel::runtime
