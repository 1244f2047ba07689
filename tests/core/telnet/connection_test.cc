#include "core/telnet/connection.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/session/action_sender.h"
#include "core/telnet/telnet_codes.h"
#include "support/scripted_telnet_server.h"
#include "support/temp_home.h"

namespace korvel::telnet {
namespace {

namespace asio = boost::asio;
using session::RuntimeAction;
using test::ScriptedTelnetServer;
using Step = ScriptedTelnetServer::Step;

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (const int b : list) s.push_back(static_cast<char>(b));
  return s;
}

std::string gmcp(std::string_view payload) {
  return bytes({kIac, kSb, kOptGmcp}) + std::string(payload) + bytes({kIac, kSe});
}

// Telnet bytes spelled out for readable failures.
std::string show(std::string_view data) {
  std::string out;
  for (const char ch : data) {
    const auto b = static_cast<std::uint8_t>(ch);
    if (b >= 0x20 && b < 0x7f) {
      out.push_back(ch);
    } else {
      out += fmt::format("<{}>", b);
    }
  }
  return out;
}

// A login hook with a single line: it runs once.
template <class F>
Connection::OnConnect once(F f) {
  return [f = std::move(f)](const Connection::LoginMoment&) mutable {
    f();
    return Connection::LoginStep::Done;
  };
}

std::string describe(const RuntimeAction& action) {
  std::string out(action.name());
  if (const auto* a = action.get_if<RuntimeAction::Echo>()) out += " " + *a->text;
  if (const auto* a = action.get_if<RuntimeAction::IncomingLine>()) out += " " + show(a->line->text);
  if (const auto* a = action.get_if<RuntimeAction::PartialLine>()) out += " " + show(a->line->text);
  if (const auto* a = action.get_if<RuntimeAction::GmcpMessage>()) {
    out += " " + *a->package;
    if (a->data) out += " " + **a->data;
  }
  if (const auto* a = action.get_if<RuntimeAction::MsdpPayload>()) out += " " + show(*a->payload);
  return out;
}

// Plays the session runtime's part: receives every action the moment it is
// posted and records it, together with everything the client had written to
// the server by then, which shows whether answers went out before the
// actions of their chunk.
class ConnectionTest : public ::testing::Test {
 protected:
  ConnectionTest() {
    auto [sender, receiver] = session::make_action_channel();
    sender_ = std::move(sender);
    receiver_ = std::move(receiver);
    receiver_.set_on_ready([this] { drain(); });
  }

  void drain() {
    while (auto action = receiver_.try_receive()) {
      actions.push_back(describe(*action));
      sent_at_action.push_back(server_ ? server_->sent_by_client() : std::string());
      if (action->is<RuntimeAction::ReadBatchEnd>() && server_) server_->notify_read_batch();
      if (on_action) on_action(*action);
    }
  }

  ScriptedTelnetServer& serve(std::vector<Step> script) {
    servers_.push_back(std::make_unique<ScriptedTelnetServer>(ctx.get_executor(), std::move(script)));
    server_ = servers_.back().get();
    return *server_;
  }

  Connection& make_connection() {
    connection_ = std::make_unique<Connection>(ctx.get_executor(), sender_, raw_capture_);
    return *connection_;
  }

  // Runs the loop until `done` holds or nothing is left to run; the time
  // limit only keeps a broken test from hanging.
  void run_until(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      ASSERT_LT(std::chrono::steady_clock::now(), limit) << "stuck after " << ::testing::PrintToString(actions);
      if (ctx.run_one_for(std::chrono::seconds(1)) == 0 && ctx.stopped()) break;
    }
  }
  void run_until_action(std::string_view prefix) {
    run_until([&] { return std::ranges::any_of(actions, [&](const auto& a) { return a.starts_with(prefix); }); });
  }
  void run_to_end() {
    run_until([] { return false; });
  }

  std::string connecting(const ScriptedTelnetServer& s) const {
    return fmt::format("Echo Connecting to 127.0.0.1:{}...", s.port());
  }

  // What the client had sent when the first action starting with `prefix`
  // was posted.
  std::string sent_when(std::string_view prefix) const {
    for (std::size_t i = 0; i < actions.size(); ++i) {
      if (actions[i].starts_with(prefix)) return sent_at_action[i];
    }
    return "<never>";
  }

  asio::io_context ctx;
  std::vector<std::string> actions;
  std::vector<std::string> sent_at_action;
  std::function<void(const RuntimeAction&)> on_action;
  std::shared_ptr<std::atomic<bool>> raw_capture_ = std::make_shared<std::atomic<bool>>(false);
  session::ActionSender sender_;
  session::ActionReceiver receiver_;
  std::vector<std::unique_ptr<ScriptedTelnetServer>> servers_;
  ScriptedTelnetServer* server_ = nullptr;
  std::unique_ptr<Connection> connection_;
};

// One script per row: the chunks the server sends (each after the client
// processed the previous one), the exact bytes the client answers, and the
// exact actions posted after `Connected`.
struct Script {
  const char* name;
  std::vector<std::string> chunks;
  std::string answers;
  std::vector<std::string> actions;
};

const std::string kGmcpHello = gmcp(R"(Core.Hello {"client":"korvel","version":"0.4.1"})") +
                               gmcp(R"(Core.Supports.Set ["Char 1","Char.Skills 1","Char.Items 1","Room 1"])");
const std::string kMsdpHello = bytes({kIac, kSb, kOptMsdp}) + "\x01LIST\x02REPORTABLE_VARIABLES" +
                               bytes({kIac, kSe, kIac, kSb, kOptMsdp}) +
                               "\x01REPORT\x02ROOM\x02ROOM_VNUM\x02ROOM_NAME\x02ROOM_EXITS\x02ROOM_TERRAIN\x02"
                               "AREA_NAME" +
                               bytes({kIac, kSe});

class ConnectionScripts : public ConnectionTest, public ::testing::WithParamInterface<Script> {};

TEST_P(ConnectionScripts, RepliesAndActions) {
  const auto& script = GetParam();
  std::vector<Step> steps;
  for (std::size_t i = 0; i < script.chunks.size(); ++i) {
    steps.push_back(Step::send(script.chunks[i]));
    steps.push_back(Step::await_read_batches(i + 1));
  }
  steps.push_back(Step::receive(script.answers.size()));
  steps.push_back(Step::close());
  auto& server = serve(std::move(steps));
  make_connection().connect("127.0.0.1", server.port(), std::nullopt);
  run_to_end();

  ASSERT_EQ(server.failure(), "");
  EXPECT_TRUE(server.finished());
  EXPECT_EQ(show(server.received()), show(script.answers));
  std::vector<std::string> expected{connecting(server), "Echo Connected.", "Connected"};
  expected.insert(expected.end(), script.actions.begin(), script.actions.end());
  expected.push_back("Disconnected");
  expected.push_back("Echo Connection lost");
  EXPECT_EQ(actions, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Wire, ConnectionScripts,
    ::testing::Values(
        Script{"PlainLines", {"Welcome\r\nto the game\r\n"}, "",
               {"IncomingLine Welcome", "IncomingLine to the game", "ReadBatchEnd"}},
        Script{"LineSplitAcrossReads",
               {"What is your na", "me? "},
               "",
               {"PartialLine What is your na", "ReadBatchEnd", "PartialLine me? ", "ReadBatchEnd"}},
        Script{"NegotiationsAnswered",
               {bytes({kIac, kDo, kOptSga, kIac, kWill, 31, kIac, kDo, 24}) + "hi"},
               bytes({kIac, kWill, kOptSga, kIac, kDont, 31, kIac, kWont, 24}),
               {"PartialLine hi", "ReadBatchEnd"}},
        Script{"GmcpNegotiatedAndReceived",
               {bytes({kIac, kWill, kOptGmcp}),
                gmcp(R"(Char.Vitals {"hp":10})") + gmcp("core.ping") + "> " + bytes({kIac, kGa})},
               bytes({kIac, kDo, kOptGmcp}) + kGmcpHello + gmcp("Core.Ping"),
               {"GmcpEnabled", "ReadBatchEnd", R"(GmcpMessage Char.Vitals {"hp":10})", "GmcpMessage core.ping",
                "PartialLine > ", "ReadBatchEnd"}},
        Script{"GmcpWithdrawn",
               {bytes({kIac, kWill, kOptGmcp, kIac, kWill, kOptGmcp}), bytes({kIac, kWont, kOptGmcp})},
               bytes({kIac, kDo, kOptGmcp}) + kGmcpHello + bytes({kIac, kDont, kOptGmcp}),
               {"GmcpEnabled", "ReadBatchEnd", "GmcpDisabled", "ReadBatchEnd"}},
        Script{"MsdpNegotiatedAndReceived",
               {bytes({kIac, kWill, kOptMsdp}),
                bytes({kIac, kSb, kOptMsdp}) + "\x01ROOM_NAME\x02" "Hall" + bytes({kIac, kSe})},
               bytes({kIac, kDo, kOptMsdp}) + kMsdpHello,
               {"MsdpEnabled", "ReadBatchEnd", "MsdpPayload <1>ROOM_NAME<2>Hall", "ReadBatchEnd"}},
        Script{"PromptsByGaAndEor",
               {"hp 10> " + bytes({kIac, kGa}) + "ok\r\nmp 5> " + bytes({kIac, kEor})},
               "",
               {"PartialLine hp 10> ", "IncomingLine ok", "PartialLine mp 5> ", "ReadBatchEnd"}},
        Script{"SubnegotiationSplitAcrossReads",
               {bytes({kIac, kSb, kOptGmcp}) + "Room.In", "fo {}" + bytes({kIac, kSe})},
               "",
               {"ReadBatchEnd", "GmcpMessage Room.Info {}", "ReadBatchEnd"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectionTest, AnswersGoOutBeforeTheActionsOfTheirChunk) {
  auto& server = serve({Step::send(bytes({kIac, kDo, kOptSga}) + "hi" + bytes({kIac, kWill, kOptGmcp})),
                        Step::await_read_batches(1), Step::close()});
  make_connection().connect("127.0.0.1", server.port(), std::nullopt);
  run_to_end();
  const auto answers = bytes({kIac, kWill, kOptSga, kIac, kDo, kOptGmcp}) + kGmcpHello;
  // GmcpEnabled is posted while the chunk is processed, before the write.
  EXPECT_EQ(sent_when("GmcpEnabled"), "");
  EXPECT_EQ(show(sent_when("PartialLine hi")), show(answers));
  EXPECT_EQ(show(sent_when("ReadBatchEnd")), show(answers));
}

TEST_F(ConnectionTest, SubnegotiationOverTheCapIsSkipped) {
  auto& server = serve({Step::send(bytes({kIac, kSb, kOptGmcp}) + "Char.Big " +
                                   std::string(kSubnegotiationCap, 'x') + bytes({kIac, kSe}) + "after\r\n" +
                                   gmcp("Char.Small 1")),
                        Step::await_client_close()});
  make_connection().connect("127.0.0.1", server.port(), std::nullopt);
  run_until_action("GmcpMessage");
  connection_.reset();
  run_to_end();
  std::vector<std::string> seen;
  for (const auto& a : actions) {
    if (a != "ReadBatchEnd") seen.push_back(a);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{connecting(server), "Echo Connected.", "Connected", "IncomingLine after",
                                            "GmcpMessage Char.Small 1", "Disconnected", "Echo Disconnected."}));
}

TEST_F(ConnectionTest, ServerThatClosesAtOnce) {
  auto& server = serve({Step::close()});
  make_connection().connect("127.0.0.1", server.port(), std::nullopt);
  run_to_end();
  EXPECT_EQ(actions, (std::vector<std::string>{connecting(server), "Echo Connected.", "Connected", "Disconnected",
                                               "Echo Connection lost"}));
}

TEST_F(ConnectionTest, ClosedPort) {
  const test::ClosedPort closed;
  const auto port = closed.port();
  auto& connection = make_connection();
  bool called = false;
  connection.on_connect(once([&] { called = true; }));
  connection.connect("127.0.0.1", port, std::nullopt);
  run_to_end();
  EXPECT_EQ(actions, (std::vector<std::string>{fmt::format("Echo Connecting to 127.0.0.1:{}...", port),
                                               "Echo Connection failed"}));
  EXPECT_FALSE(called);
  const auto written = connection.write_frame(OutboundFrame(std::string("look\r\n")));
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().message(), "Socket no longer exists");
}

// The on-connect callback runs once the server is ready to read, well
// after the writer slot was filled: it writes through the connection as
// the runtime's sends do. A command typed the moment "Connected." shows
// goes out too, ahead of the callback's text.
TEST_F(ConnectionTest, FramesReachOnlyALiveConnection) {
  auto& server = serve({Step::send("Name: "), Step::receive(20), Step::close()});
  auto& connection = make_connection();
  bool connected_seen = false;
  connection.on_connect(once([&] {
    EXPECT_TRUE(connected_seen);
    for (const char* text : {"hero\r\n", "secret\r\n"}) {
      EXPECT_TRUE(connection.write_frame(OutboundFrame(std::string(text))).has_value());
    }
  }));
  EXPECT_EQ(connection.write_frame(OutboundFrame(std::string("x"))).error().message(), "Socket no longer exists");
  connection.connect("127.0.0.1", server.port(), std::nullopt);
  EXPECT_EQ(connection.write_frame(OutboundFrame(std::string("x"))).error().message(), "Socket no longer exists");
  on_action = [&](const RuntimeAction& a) {
    connected_seen = connected_seen || a.is<RuntimeAction::Connected>();
    if (describe(a) == "Echo Connected.") {
      EXPECT_TRUE(connection.write_frame(OutboundFrame(std::string("look\r\n"))).has_value());
    }
  };
  run_to_end();
  EXPECT_EQ(server.received(), "look\r\nhero\r\nsecret\r\n");
  const auto after = connection.write_frame(OutboundFrame(std::string("x")));
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error().message(), "Socket no longer exists");
}

// Queued frames wait for a flush or for the next frame written at once, and
// go out in the order they were given.
TEST_F(ConnectionTest, QueuedFramesGoOutInOrderWithTheNextFlushOrWrite) {
  auto& server = serve({Step::send("Name: "), Step::receive(23), Step::close()});
  auto& connection = make_connection();
  connection.on_connect(once([&] {
    EXPECT_TRUE(connection.queue_frame(OutboundFrame(std::string("hero\r\n"))).has_value());
    EXPECT_TRUE(connection.queue_frame(OutboundFrame(std::string("look\r\n"))).has_value());
    EXPECT_TRUE(connection.write_frame(OutboundFrame(std::string("secret\r\n"))).has_value());
    EXPECT_TRUE(connection.queue_frame(OutboundFrame(std::string("n\r\n"))).has_value());
    connection.flush_frames();
  }));
  connection.connect("127.0.0.1", server.port(), std::nullopt);
  run_to_end();
  EXPECT_EQ(server.received(), "hero\r\nlook\r\nsecret\r\nn\r\n");
}

TEST_F(ConnectionTest, ServerEchoFlagFollowsTheOption) {
  auto& server = serve({Step::send(bytes({kIac, kWill, kOptEcho}) + "Password: "), Step::await_read_batches(1),
                        Step::receive(3), Step::send(bytes({kIac, kWont, kOptEcho}) + "\r\nWelcome\r\n"),
                        Step::await_read_batches(2), Step::close()});
  auto& connection = make_connection();
  const auto echoes = connection.server_echoes();
  std::vector<bool> at_lines;
  on_action = [&](const RuntimeAction& a) {
    if (a.is<RuntimeAction::PartialLine>() || a.is<RuntimeAction::IncomingLine>()) at_lines.push_back(echoes->load());
  };
  connection.connect("127.0.0.1", server.port(), std::nullopt);
  run_to_end();
  EXPECT_EQ(show(server.received()), show(bytes({kIac, kDo, kOptEcho})));
  // The password prompt arrives while the server echoes; the line after it
  // does not.
  EXPECT_EQ(at_lines, (std::vector<bool>{true, false, false}));
  EXPECT_FALSE(echoes->load());
}

TEST_F(ConnectionTest, EchoFlagIsClearedWhenTheConnectionEnds) {
  auto& server = serve({Step::send(bytes({kIac, kWill, kOptEcho})), Step::await_read_batches(1), Step::close()});
  auto& connection = make_connection();
  bool during = false;
  on_action = [&](const RuntimeAction& a) {
    if (a.is<RuntimeAction::ReadBatchEnd>()) during = connection.server_echoes()->load();
  };
  connection.connect("127.0.0.1", server.port(), std::nullopt);
  run_to_end();
  EXPECT_TRUE(during);
  EXPECT_FALSE(connection.server_echoes()->load());
}

// A connect that supersedes an attempt still in progress: the old attempt
// must neither run its callback (it would send its login text through the
// new connection) nor come up later.
TEST_F(ConnectionTest, SupersededAttemptDropsItsCallback) {
  auto& first = serve({Step::await_client_close()});
  auto& second = serve({Step::send("Name: "), Step::receive(8), Step::close()});
  auto& connection = make_connection();
  // Each callback sends its profile's login through whichever connection
  // is current, as the runtime's does.
  std::vector<std::string> ran;
  connection.on_connect(once([&] {
    ran.push_back("first");
    (void)connection.write_frame(OutboundFrame(std::string("secret1\r\n")));
  }));
  connection.connect("127.0.0.1", first.port(), std::nullopt);
  connection.on_connect(once([&] {
    ran.push_back("second");
    (void)connection.write_frame(OutboundFrame(std::string("login2\r\n")));
  }));
  connection.connect("127.0.0.1", second.port(), std::nullopt);
  run_until_action("Echo Connection lost");
  EXPECT_EQ(second.received(), "login2\r\n");
  EXPECT_EQ(ran, std::vector<std::string>{"second"});
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "Connected"), 1);
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "Echo Disconnected."), 1);
}

// A server that reads nothing while it detects the client, and drops what
// arrived meanwhile: the login waits for its first text and a moment of
// quiet after it.
TEST_F(ConnectionTest, OnConnectTextWaitsForTheServerToSpeakAndFallQuiet) {
  const std::string login = "connect Hero secret";
  auto& server = serve({Step::send(bytes({kIac, kDo, 24})), Step::pause(600), Step::discard(),
                        Step::send("Collecting Protocol Information... done.\r\n"), Step::pause(100),
                        Step::send("By what name do you wish to be known? "), Step::receive(login.size() + 2),
                        Step::close()});
  auto& connection = make_connection();
  std::chrono::steady_clock::time_point ran_at;
  std::size_t actions_before_login = 0;
  connection.on_connect(once([&] {
    ran_at = std::chrono::steady_clock::now();
    actions_before_login = actions.size();
    (void)connection.write_frame(OutboundFrame(login + "\r\n"));
  }));
  std::chrono::steady_clock::time_point prompt_at;
  on_action = [&](const RuntimeAction& a) {
    if (const auto* p = a.get_if<RuntimeAction::PartialLine>(); p && p->line->text.starts_with("By what name")) {
      prompt_at = std::chrono::steady_clock::now();
    }
  };
  connection.connect("127.0.0.1", server.port(), std::nullopt);
  run_until_action("Echo Connection lost");
  ASSERT_EQ(server.failure(), "");
  EXPECT_EQ(server.received(), login + "\r\n");
  const auto prompt = std::find(actions.begin(), actions.end(), "PartialLine By what name do you wish to be known? ");
  ASSERT_NE(prompt, actions.end());
  EXPECT_GT(actions_before_login, static_cast<std::size_t>(prompt - actions.begin()));
  EXPECT_GE(ran_at - prompt_at, Connection::kOnConnectQuiet);
}

// The login goes out once a prompt waits and the server has been quiet after
// it. A server that prints a line, then negotiates for a second and a half
// while dropping what it reads, must not get the login in that window; one
// that prompts at once gets it a moment later, without waiting for the limit.
TEST_F(ConnectionTest, OnConnectTextWaitsForAPromptLeftWaiting) {
  const std::string login = "hero";
  const std::string detecting = bytes({kIac, kDo, 24});
  struct Case {
    const char* name;
    std::vector<Step> before_prompt;
    std::string prompt;
  };
  const Case cases[] = {
      {"detects the client, then a prompt without a line end",
       {Step::send("Please Wait...\r\n"), Step::pause(500), Step::send(detecting), Step::pause(500),
        Step::send(bytes({kIac, kWill, kOptEor})), Step::pause(500), Step::discard()},
       "By what name do you wish to be known? "},
      {"detects the client, then a prompt mark",
       {Step::send("Please Wait...\r\n"), Step::pause(750), Step::send(detecting), Step::pause(750), Step::discard()},
       "Enter your name:\r\n" + bytes({kIac, kGa})},
      {"prompts at once", {}, "Name: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    actions.clear();
    ctx.restart();  // the case before ran it dry
    std::vector<Step> script = c.before_prompt;
    script.push_back(Step::send(c.prompt));
    script.push_back(Step::receive(login.size() + 2));
    script.push_back(Step::close());
    auto& server = serve(std::move(script));
    auto& connection = make_connection();
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point ran_at;
    connection.on_connect(once([&] {
      ran_at = std::chrono::steady_clock::now();
      (void)connection.write_frame(OutboundFrame(login + "\r\n"));
    }));
    connection.connect("127.0.0.1", server.port(), std::nullopt);
    run_until_action("Echo Connection lost");
    ASSERT_EQ(server.failure(), "");
    EXPECT_EQ(server.received(), login + "\r\n") << ::testing::PrintToString(actions);
    EXPECT_LT(ran_at - start, Connection::kOnConnectLimit);
  }
}

// A server that says nothing until it hears from the client still gets the
// on-connect text, a few seconds after the connection opened.
TEST_F(ConnectionTest, OnConnectTextGoesOutAfterTheLimitWhenTheServerStaysSilent) {
  auto& server = serve({Step::receive(7), Step::close()});
  auto& connection = make_connection();
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point ran_at;
  connection.on_connect(once([&] {
    ran_at = std::chrono::steady_clock::now();
    (void)connection.write_frame(OutboundFrame(std::string("login\r\n")));
  }));
  connection.connect("127.0.0.1", server.port(), std::nullopt);
  run_until_action("Echo Connection lost");
  EXPECT_EQ(server.received(), "login\r\n");
  EXPECT_GE(ran_at - start, Connection::kOnConnectLimit);
}

// The server's last words come in the read whose negotiation answer can no
// longer be written: they are shown before the loss.
TEST_F(ConnectionTest, TextOfTheReadWhoseAnswerFailsIsStillPosted) {
  // The first answer stays unread in the server, so its close is a reset
  // that makes the second answer's write fail.
  auto& server = serve({Step::send(bytes({kIac, kDo, 24})), Step::await_read_batches(1), Step::pause(50),
                        Step::send(bytes({kIac, kDo, kOptSga}) + "Goodbye"), Step::reset()});
  make_connection().connect("127.0.0.1", server.port(), std::nullopt);
  run_to_end();
  ASSERT_EQ(server.failure(), "");
  const std::vector<std::string> tail(actions.end() - std::min<std::size_t>(actions.size(), 4), actions.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"PartialLine Goodbye", "ReadBatchEnd", "Disconnected",
                                            "Echo Connection lost"}));
}

// While the runtime holds the reads it was given, the connection stops
// reading at the high-water mark, and goes on once they are released.
TEST_F(ConnectionTest, ReadingPausesWhileTheBacklogIsFull) {
  std::string flood;
  constexpr int kLines = 20'000;
  for (int i = 0; i < kLines; ++i) flood += fmt::format("line {}\r\n", i);
  auto& server = serve({Step::send(flood), Step::close()});
  auto backlog = std::make_shared<session::ReadBacklog>(session::ReadBacklog::Marks{500, 1 << 30},
                                                        session::ReadBacklog::Marks{100, 1 << 30});
  connection_ = std::make_unique<Connection>(ctx.get_executor(), sender_, raw_capture_, backlog);
  std::vector<RuntimeAction> held;
  bool holding = true;
  on_action = [&](const RuntimeAction& a) {
    if (holding && a.is<RuntimeAction::ReadBatchEnd>()) held.push_back(a);
  };
  connection_->connect("127.0.0.1", server.port(), std::nullopt);
  const auto lines = [&] { return std::count_if(actions.begin(), actions.end(), [](const std::string& a) {
                             return a.starts_with("IncomingLine");
                           }); };
  run_until([&] { return lines() >= 500; });
  // Nothing more arrives while every read is held.
  ctx.run_for(std::chrono::milliseconds(300));
  EXPECT_LT(lines(), kLines);
  EXPECT_GE(backlog->lines(), 500u);
  EXPECT_LT(backlog->lines(), 500u + 8'000u) << "at most one read past the mark";

  holding = false;
  held.clear();
  run_until_action("Echo Connection lost");
  EXPECT_EQ(lines(), kLines);
  EXPECT_EQ(backlog->lines(), 0u);
}

TEST_F(ConnectionTest, ConnectWhileConnectedEndsTheOldConnection) {
  auto& first = serve({Step::await_client_close()});
  auto& second = serve({Step::receive(5), Step::close()});
  auto& connection = make_connection();
  connection.connect("127.0.0.1", first.port(), std::nullopt);
  run_until_action("Connected");
  ASSERT_TRUE(connection.write_frame(OutboundFrame(std::string("old\r\n"))).has_value());
  connection.connect("127.0.0.1", second.port(), std::nullopt);
  // Until the new connection is up, writes fail rather than reach the old one.
  EXPECT_EQ(connection.write_frame(OutboundFrame(std::string("lost\r\n"))).error().message(),
            "Socket no longer exists");
  on_action = [&](const RuntimeAction& a) {
    if (a.is<RuntimeAction::Connected>()) (void)connection.write_frame(OutboundFrame(std::string("new\r\n")));
  };
  run_until([&] { return first.finished() && second.finished(); });
  run_until_action("Echo Connection lost");
  // The frame queued on the old connection is dropped with it, unsent.
  EXPECT_EQ(first.received(), "");
  EXPECT_EQ(second.received(), "new\r\n");
  EXPECT_EQ(actions, (std::vector<std::string>{connecting(*servers_[0]), "Echo Connected.", "Connected",
                                               connecting(second), "Disconnected", "Echo Disconnected.",
                                               "Echo Connected.", "Connected", "Disconnected",
                                               "Echo Connection lost"}));
}

TEST_F(ConnectionTest, DroppingTheConnectionDisconnects) {
  auto& server = serve({Step::await_client_close()});
  make_connection().connect("127.0.0.1", server.port(), std::nullopt);
  run_until_action("Connected");
  connection_.reset();
  run_to_end();
  EXPECT_TRUE(server.finished());
  EXPECT_EQ(actions, (std::vector<std::string>{connecting(server), "Echo Connected.", "Connected", "Disconnected",
                                               "Echo Disconnected."}));
}

TEST_F(ConnectionTest, DisconnectWithoutAConnectionDoesNothing) {
  auto& connection = make_connection();
  connection.disconnect();
  run_to_end();
  EXPECT_TRUE(actions.empty());
}

TEST_F(ConnectionTest, RawLogHoldsEverythingReceivedAndNothingSent) {
  korvel::test::TempDir dir;
  const auto path = dir.path() / "session.raw.log";
  const auto chunk = bytes({kIac, kWill, kOptGmcp}) + "\x1b[31mred\x1b[0m\r\n" + gmcp("Char.Vitals {}");
  auto& server = serve({Step::send(chunk), Step::await_read_batches(1), Step::close()});
  make_connection().connect("127.0.0.1", server.port(), path);
  run_to_end();
  std::ifstream in(path, std::ios::binary);
  const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(show(logged), show(chunk));
}

// What arrived is in the file while the connection is still up (a crash
// then loses nothing), and only the owner may read it.
TEST_F(ConnectionTest, RawLogIsOnDiskAtOnceAndOwnerOnly) {
  korvel::test::TempDir dir;
  const auto path = dir.path() / "session.raw.log";
  ::umask(022);
  auto& server = serve({Step::send("Password: hunter2\r\n"), Step::await_read_batches(1), Step::close()});
  std::string on_disk_while_open;
  on_action = [&](const RuntimeAction& a) {
    if (a.is<RuntimeAction::ReadBatchEnd>() && on_disk_while_open.empty()) {
      on_disk_while_open = korvel::test::read_text_file(path);
    }
  };
  make_connection().connect("127.0.0.1", server.port(), path);
  run_to_end();
  EXPECT_EQ(on_disk_while_open, "Password: hunter2\r\n");
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ConnectionTest, UnwritableRawLogDoesNotAffectTheConnection) {
  auto& server = serve({Step::send("ok\r\n"), Step::await_read_batches(1), Step::close()});
  make_connection().connect("127.0.0.1", server.port(), std::filesystem::path("/nonexistent/dir/raw.log"));
  run_to_end();
  EXPECT_EQ(actions, (std::vector<std::string>{connecting(server), "Echo Connected.", "Connected", "IncomingLine ok",
                                               "ReadBatchEnd", "Disconnected", "Echo Connection lost"}));
}

TEST_F(ConnectionTest, StopsWhenTheRuntimeIsGone) {
  auto& server = serve({Step::send("one\r\n"), Step::await_client_close()});
  auto& connection = make_connection();
  on_action = [&](const RuntimeAction& a) {
    if (a.is<RuntimeAction::Connected>()) receiver_.close();
  };
  connection.connect("127.0.0.1", server.port(), std::nullopt);
  run_to_end();
  // Nothing after Connected reached anyone, and the task closed the socket.
  EXPECT_EQ(actions.back(), "Connected");
  EXPECT_TRUE(server.finished());
}

}  // namespace
}  // namespace korvel::telnet
