// The session as the user interface holds it: its messages and runtime
// events, the replay of output into its buffers, the link-trust rules and
// shutting it down, with real queues and real files in a temporary home.

#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/config/edits.h"
#include "core/config/server.h"
#include "core/runtime/registry.h"
#include "map_widget/map_view.h"
#include "../qt_app.h"
#include "../../map_widget/map_fixture.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "ui/prefs/terminal_prefs.h"
#include "ui/sessions/managed_session.h"
#include "ui/sessions/open_sessions.h"

namespace korvel::ui::sessions {
namespace {

using session::RuntimeAction;
using session::BufferUpdate;
using session::SessionEvent;
using ::testing::HasSubstr;
using ::testing::Not;

lines::SharedStyledLine piece(std::string_view text) {
  return lines::share(lines::StyledLine::from_role_str(text, lines::StyleColor::role_echo()));
}

std::vector<std::string> lines_of(const TerminalBuffer& buffer) {
  std::vector<std::string> out;
  for (const auto& line : buffer.lines()) out.emplace_back(line.line.text());
  return out;
}

// Short names of the actions a runtime would have received.
std::vector<std::string> taken(session::ActionReceiver& rx) {
  std::vector<std::string> out;
  while (auto a = rx.try_receive()) {
    if (const auto* s = a->get_if<RuntimeAction::SubmitLine>()) {
      out.push_back("submit " + *s->text);
    } else if (const auto* e = a->get_if<RuntimeAction::Echo>()) {
      out.push_back("echo " + *e->text);
    } else if (const auto* c = a->get_if<RuntimeAction::Connect>()) {
      out.push_back(fmt::format("connect {}:{} [{}] {}", *c->host, c->port, fmt::join(*c->redactions, ","),
                                c->send_on_connect ? **c->send_on_connect : "-"));
    } else if (a->get_if<RuntimeAction::SettingsChanged>() != nullptr) {
      out.push_back("settings");
    } else if (a->get_if<RuntimeAction::Disconnect>() != nullptr) {
      out.push_back("disconnect");
    } else if (a->get_if<RuntimeAction::Shutdown>() != nullptr) {
      out.push_back("shutdown");
    } else if (const auto* h = a->get_if<RuntimeAction::HotkeyPressed>()) {
      out.push_back(fmt::format("hotkey {}", h->hotkey));
    } else if (a->get_if<RuntimeAction::LinkCallback>() != nullptr) {
      out.push_back("callback");
    } else {
      out.push_back("other");
    }
  }
  return out;
}

class ManagedSessionTest : public korvel::test::TempHome {
 protected:
  ManagedSession session(bool ready) {
    ManagedSession s(3, std::make_shared<const std::string>("mud"), nullptr, std::nullopt);
    s.profile_name = "hero";
    s.home = std::make_shared<const config::Home>(korvel_home());
    if (ready) s.action_tx = tx;
    s.open_url = [this](const std::string& url) {
      opened.push_back(url);
      return true;
    };
    return s;
  }
  std::pair<session::ActionSender, session::ActionReceiver> channel = session::make_action_channel();
  session::ActionSender& tx = channel.first;
  session::ActionReceiver& rx = channel.second;
  std::vector<std::string> opened;
};

Message event(SessionEvent e) { return Event{std::move(e)}; }
Message updates(std::vector<BufferUpdate> u) {
  return Event{SessionEvent::BufferUpdates{std::make_shared<const std::vector<BufferUpdate>>(std::move(u))}};
}
session::PaneDef pane(session::PaneKey key, session::PaneKind kind) {
  session::PaneDef def;
  def.key = key;
  def.kind = kind;
  def.name = std::make_shared<const std::string>(fmt::format("p{}", key));
  return def;
}
Message pane_opened(session::PaneDef def) {
  return event(SessionEvent::PaneOpened{session::PaneOpenedRecord{0, std::nullopt, 0, 0, std::move(def)}});
}

// The message a task's blocking work brings back, run here at once; the
// task must hold exactly that one job.
Message spawned(const Task& task) {
  EXPECT_EQ(task.effects().size(), 1u);
  auto result = std::get<Task::Spawn>(task.effects().at(0)).work();
  EXPECT_TRUE(result.has_value());
  return std::move(*result);
}

// Applies a message as the application would, running blocking work at once
// and applying what it and any delivered message bring back; timers are
// left alone.
void apply(ManagedSession& s, Message message) {
  std::deque<Message> queue{std::move(message)};
  while (!queue.empty()) {
    Task task = s.update(std::move(queue.front()));
    queue.pop_front();
    for (auto& effect : std::move(task).take_effects()) {
      if (auto* d = std::get_if<Task::Deliver>(&effect)) queue.push_back(std::move(d->message));
      if (auto* w = std::get_if<Task::Spawn>(&effect)) {
        if (auto m = w->work()) queue.push_back(std::move(*m));
      }
    }
  }
}
void click(ManagedSession& s, lines::LinkAction link) { apply(s, LinkClicked{std::move(link)}); }

// One session message after another, and what the session, its buffers and
// its runtime queue show afterwards.
TEST_F(ManagedSessionTest, SessionMessagesAndRuntimeEvents) {
  struct Case {
    std::string name;
    bool ready;
    std::function<void(ManagedSession&)> setup;
    std::vector<Message> messages;
    std::function<void(ManagedSession&, std::vector<std::string> actions, const std::string& log)> check;
  };
  const std::vector<Case> cases = {
      {"output pieces join until the line ends", true, {},
       {updates({BufferUpdate::append(piece("Hel")), BufferUpdate::append(piece("lo")), BufferUpdate::end_line(),
                 BufferUpdate::append(piece("HP> "))})},
       [](ManagedSession& s, auto, auto&) {
         EXPECT_EQ(lines_of(*s.main_buffer), (std::vector<std::string>{"Hello", "HP> "}));
       }},
      {"a retracted prompt leaves the closed lines", true, {},
       {updates({BufferUpdate::append(piece("a")), BufferUpdate::end_line(), BufferUpdate::append(piece("HP> ")),
                 BufferUpdate::retract_open_line()})},
       [](ManagedSession& s, auto, auto&) { EXPECT_EQ(lines_of(*s.main_buffer), std::vector<std::string>{"a"}); }},
      {"pane output: two lines in a terminal pane, none in a widgets pane", true,
       [](ManagedSession& s) {
         apply(s, pane_opened(pane(4, session::PaneKind::Terminal)));
         apply(s, pane_opened(pane(5, session::PaneKind::Widgets)));
       },
       {updates({BufferUpdate::append_to(4, piece("one")), BufferUpdate::append_to(4, piece("two")),
                 BufferUpdate::append_to(5, piece("lost")), BufferUpdate::append(piece("main"))})},
       [](ManagedSession& s, auto, const std::string& log) {
         EXPECT_EQ(lines_of(*s.panes.at(4).buffer), (std::vector<std::string>{"one", "two"}));
         EXPECT_EQ(s.panes.at(5).buffer, nullptr);
         EXPECT_THAT(log, HasSubstr("Dropping AppendTo for unknown or bufferless pane#5"));
         EXPECT_EQ(lines_of(*s.main_buffer), std::vector<std::string>{"main"});
       }},
      {"clear empties the main pane; a closed pane is reported", true, {},
       {updates({BufferUpdate::append(piece("x")), BufferUpdate::clear(0), BufferUpdate::clear(9)})},
       [](ManagedSession& s, auto, const std::string& log) {
         EXPECT_TRUE(s.main_buffer->lines().empty());
         EXPECT_THAT(log, HasSubstr("Dropping Clear for unknown pane#9"));
       }},
      {"a second PaneOpened keeps the first display and its lines", true,
       [](ManagedSession& s) { apply(s, pane_opened(pane(4, session::PaneKind::Terminal))); },
       {updates({BufferUpdate::append_to(4, piece("kept"))}), pane_opened(pane(4, session::PaneKind::Widgets))},
       [](ManagedSession& s, auto, auto&) {
         EXPECT_EQ(lines_of(*s.panes.at(4).buffer), std::vector<std::string>{"kept"});
       }},
      {"connection events move the flags", true, {},
       {event(SessionEvent::Connected{}), event(SessionEvent::Disconnected{})},
       [](ManagedSession& s, auto, auto&) {
         EXPECT_FALSE(s.connected);
         EXPECT_TRUE(s.ever_connected);
       }},
      {"disconnect clears the wish and tells the runtime", true,
       [](ManagedSession& s) { s.want_connected = true; }, {Disconnect{}},
       [](ManagedSession& s, auto actions, const std::string& log) {
         EXPECT_FALSE(s.want_connected);
         EXPECT_EQ(actions, std::vector<std::string>{"disconnect"});
         EXPECT_THAT(log, HasSubstr("Disconnecting from server"));
       }},
      {"actions before the runtime is ready are dropped with a warning", false, {}, {Disconnect{}},
       [](ManagedSession& s, auto actions, const std::string& log) {
         EXPECT_TRUE(actions.empty());
         EXPECT_FALSE(s.action_tx);
         EXPECT_THAT(log, HasSubstr("Session 3: dropping runtime action: session runtime not ready"));
       }},
      {"an older toast's expiry leaves the newer toast", true,
       [](ManagedSession& s) {
         (void)s.show_bind_toast("first");
         (void)s.show_bind_toast("second");
       },
       {ToastExpired{1}},
       [](ManagedSession& s, auto, auto&) {
         ASSERT_TRUE(s.toast);
         EXPECT_EQ(s.toast->text, "second");
       }},
      {"the current toast's expiry removes it", true, [](ManagedSession& s) { (void)s.show_bind_toast("only"); },
       {ToastExpired{1}}, [](ManagedSession& s, auto, auto&) { EXPECT_FALSE(s.toast); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    korvel::test::LogCapture log;
    ManagedSession s = session(c.ready);
    if (c.setup) c.setup(s);
    for (const Message& m : c.messages) apply(s, m);
    c.check(s, taken(rx), log.text());
  }
}

// A toast's own timer removes it 8 seconds later; the timer of a toast that
// a newer one replaced must not take the newer one with it.
TEST_F(ManagedSessionTest, EachToastExpiresByItsOwnTimer) {
  ManagedSession s = session(true);
  auto timer_of = [](const Task& task) {
    EXPECT_EQ(task.effects().size(), 1u);
    const auto& after = std::get<Task::After>(task.effects().at(0));
    EXPECT_EQ(after.delay, std::chrono::milliseconds(8000));
    return after.message;
  };
  const Message first = timer_of(s.show_bind_toast("Bind this area?"));
  const Message second = timer_of(s.show_bind_toast("Area bound"));
  ASSERT_TRUE(s.toast);
  EXPECT_EQ(s.toast->text, "Area bound");

  EXPECT_TRUE(s.update(first).empty());
  ASSERT_TRUE(s.toast) << "the first toast's timer fired while the second was shown";
  EXPECT_EQ(s.toast->text, "Area bound");

  EXPECT_TRUE(s.update(second).empty());
  EXPECT_FALSE(s.toast);

  // A toast shown after the expiry starts over with a new timer.
  const Message third = timer_of(s.show_bind_toast("again"));
  EXPECT_TRUE(s.toast);
  (void)s.update(third);
  EXPECT_FALSE(s.toast);
}

// The command line's messages as the session handles them: what reaches
// the runtime, what the line and its history hold afterwards, and what the
// view is asked to select, under each behaviour of the command line.
TEST_F(ManagedSessionTest, CommandLineMessagesThroughTheSession) {
  using config::CommandInputBehavior;
  using namespace session_input;
  struct Case {
    std::string name;
    bool ready;
    CommandInputBehavior behaviour;
    std::vector<session_input::Message> messages;
    std::vector<std::string> actions;
    std::string text;
    std::deque<std::string> history;
    std::optional<WidgetOperation> operation;
  };
  // The output that completion draws on: the newer line first.
  const std::vector<std::string> output = {"Hello there", "help me"};
  const std::vector<Case> cases = {
      {"Enter on an empty line sends an empty command and records nothing", true,
       CommandInputBehavior::SelectAll, {Submit{}}, {"submit "}, "", {}, SelectAll{}},
      {"every Enter goes out as typed; the line stays, selected, and is recorded once", true,
       CommandInputBehavior::SelectAll, {InputChanged{"look"}, Submit{}, Submit{}}, {"submit look", "submit look"},
       "look", {"look"}, SelectAll{}},
      {"under clear, Enter empties the line", true, CommandInputBehavior::Clear, {InputChanged{"north"}, Submit{}},
       {"submit north"}, "", {"north"}, std::nullopt},
      {"a hotkey goes to the runtime and leaves the line alone", true, CommandInputBehavior::Clear,
       {InputChanged{"abc"}, HotkeyPressed{7}}, {"hotkey 7"}, "abc", {}, std::nullopt},
      {"Tab completes from the newest output and selects the completed part", true,
       CommandInputBehavior::SelectAll, {InputChanged{"say hel"}, Complete{}}, {}, "say help", {},
       SelectRange{0, 7, 8}},
      {"Tab again offers the next word, older and in its own case", true, CommandInputBehavior::SelectAll,
       {InputChanged{"say hel"}, Complete{}, Complete{}}, {}, "say Hello", {}, SelectRange{0, 7, 9}},
      {"ArrowDown after Tab records the completed line and restores what was typed", true,
       CommandInputBehavior::SelectAll, {InputChanged{"say hel"}, Complete{}, HistoryDown{}}, {}, "say hel",
       {"say help"}, std::nullopt},
      {"ArrowUp recalls the newest line, selected", true, CommandInputBehavior::Clear,
       {InputChanged{"one"}, Submit{}, InputChanged{"two"}, Submit{}, HistoryUp{}}, {"submit one", "submit two"},
       "two", {"two", "one"}, SelectAll{}},
      {"losing the focus empties the line under select-all-clear-on-blur", true,
       CommandInputBehavior::SelectAllClearOnBlur, {InputChanged{"half typed"}, Blurred{}}, {}, "", {},
       std::nullopt},
      {"losing the focus keeps the line under select-all", true, CommandInputBehavior::SelectAll,
       {InputChanged{"half typed"}, Blurred{}}, {}, "half typed", {}, std::nullopt},
      {"before the runtime is ready a command is dropped, but recorded", false, CommandInputBehavior::SelectAll,
       {InputChanged{"look"}, Submit{}}, {}, "look", {"look"}, SelectAll{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::Settings settings;
    settings.command_input_behavior = c.behaviour;
    prefs::apply(settings);
    ManagedSession s = session(c.ready);
    for (const std::string& line : output) {
      s.main_buffer->extend_line(piece(line));
      s.main_buffer->close_line();
    }
    korvel::test::LogCapture log;
    for (const auto& m : c.messages) EXPECT_TRUE(s.update(Input{m}).empty());
    EXPECT_EQ(taken(rx), c.actions);
    EXPECT_EQ(s.input.text(), c.text);
    EXPECT_EQ(s.input.history(), c.history);
    std::optional<WidgetOperation> want = c.operation;
    if (want) std::visit([&](auto& op) { op.input = s.input.input_id(); }, *want);
    EXPECT_EQ(s.input_operation, want);
    if (!c.ready) {
      EXPECT_THAT(log.text(), HasSubstr("dropping runtime action: session runtime not ready"));
    }
  }

  // The behaviour is read at each key press: a change in the settings
  // applies to the next Enter.
  ManagedSession s = session(true);
  config::Settings settings;
  settings.command_input_behavior = CommandInputBehavior::SelectAll;
  prefs::apply(settings);
  (void)s.update(Input{InputChanged{"kept"}});
  (void)s.update(Input{Submit{}});
  EXPECT_EQ(s.input.text(), "kept");
  settings.command_input_behavior = CommandInputBehavior::Clear;
  prefs::apply(settings);
  (void)s.update(Input{Submit{}});
  EXPECT_EQ(s.input.text(), "");
  EXPECT_EQ(taken(rx), (std::vector<std::string>{"submit kept", "submit kept"}));
  prefs::apply(config::Settings{});
}

TEST_F(ManagedSessionTest, LoweringTheScrollbackKeepsTheNewestLinesEverywhere) {
  ManagedSession s = session(true);
  apply(s, pane_opened(pane(4, session::PaneKind::Terminal)));
  std::vector<BufferUpdate> lots;
  for (int i = 0; i < 2000; ++i) {
    lots.push_back(BufferUpdate::append(piece(fmt::format("m{}", i))));
    lots.push_back(BufferUpdate::end_line());
    lots.push_back(BufferUpdate::append_to(4, piece(fmt::format("p{}", i))));
  }
  (void)s.update(updates(std::move(lots)));
  config::Settings settings;
  settings.scrollback_length = 500;
  (void)s.update(SettingsChanged{settings});
  EXPECT_EQ(s.main_buffer->size(), 500u);
  EXPECT_EQ(lines_of(*s.main_buffer).front(), "m1500");
  EXPECT_EQ(s.panes.at(4).buffer->size(), 500u);
  EXPECT_EQ(lines_of(*s.panes.at(4).buffer).back(), "p1999");
  settings.scrollback_length = 0;
  (void)s.update(SettingsChanged{settings});
  EXPECT_EQ(s.main_buffer->max_lines(), TerminalBuffer::kDefaultMaxLines);
  EXPECT_EQ(taken(rx), (std::vector<std::string>{"settings", "settings"}));
}

TEST_F(ManagedSessionTest, ReadinessConnectsAWaitingSessionAndEchoesOnceForAnOfflineOne) {
  {
    ManagedSession online = session(false);
    online.want_connected = true;
    // The automations and settings are read off this thread; the runtime
    // hears nothing, and the session keeps no sender, until they are back.
    const Message files = spawned(online.update(event(SessionEvent::RuntimeReady{tx})));
    ASSERT_TRUE(std::holds_alternative<RuntimeFilesRead>(files));
    EXPECT_TRUE(taken(rx).empty());
    EXPECT_FALSE(online.action_tx);
    Task task = online.update(files);
    ASSERT_EQ(task.effects().size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Connect>(std::get<Task::Deliver>(task.effects()[0]).message));
    EXPECT_EQ(taken(rx), std::vector<std::string>{"settings"});
    EXPECT_TRUE(online.action_tx);
  }
  ManagedSession offline = session(false);
  EXPECT_TRUE(offline.update(spawned(offline.update(event(SessionEvent::RuntimeReady{tx})))).empty());
  EXPECT_EQ(taken(rx), (std::vector<std::string>{"settings", "echo Opened offline. Press Connect to go online."}));
  // A reload's readiness does not say it again.
  apply(offline, event(SessionEvent::RuntimeReady{tx}));
  EXPECT_EQ(taken(rx), std::vector<std::string>{"settings"});
}

// The connect request is read off the interface thread and comes back as a
// message; what the user did meanwhile stands: a Disconnect wins over the
// request in flight, and of two Connects only the newer one goes out.
TEST_F(ManagedSessionTest, AConnectRequestReadMeanwhileYieldsToWhatTheUserDidSince) {
  ASSERT_TRUE(config::create_server(korvel_home(), "mud", {"mud.example", 4000, {}, false}));
  ASSERT_TRUE(config::create_profile(korvel_home(), "mud", "hero", {"", "look"}));
  ManagedSession s = session(true);
  const Message dropped = spawned(s.update(Connect{}));
  EXPECT_TRUE(taken(rx).empty()) << "nothing goes out before the files are read";
  (void)s.update(Disconnect{});
  EXPECT_TRUE(s.update(dropped).empty());
  EXPECT_EQ(taken(rx), std::vector<std::string>{"disconnect"});

  const Message older = spawned(s.update(Connect{}));
  const Message newer = spawned(s.update(Connect{}));
  (void)s.update(newer);
  (void)s.update(older);
  EXPECT_EQ(taken(rx), std::vector<std::string>{"connect mud.example:4000 [] look"});
}

// A pane exists as soon as the runtime opens it, since its output may follow
// in the same batch; its scrollback limit follows once the settings are read.
TEST_F(ManagedSessionTest, AnOpenedPaneTakesTheScrollbackOfTheSettingsFileWhenItIsRead) {
  korvel::test::write_text_file(home() / "settings.json", R"({"scrollback_length": 300})");
  ManagedSession s = session(true);
  const Message limit = spawned(s.update(pane_opened(pane(4, session::PaneKind::Terminal))));
  ASSERT_TRUE(s.panes.contains(4));
  EXPECT_EQ(s.panes.at(4).buffer->max_lines(), s.main_buffer->max_lines());
  (void)s.update(limit);
  EXPECT_EQ(s.panes.at(4).buffer->max_lines(), 300u);

  // A pane closed before its limit arrives stays closed.
  const Message late = spawned(s.update(pane_opened(pane(5, session::PaneKind::Terminal))));
  (void)s.update(event(SessionEvent::PaneClosed{5}));
  (void)s.update(late);
  EXPECT_FALSE(s.panes.contains(5));
  EXPECT_TRUE(s.update(pane_opened(pane(6, session::PaneKind::Widgets))).empty()) << "no scrollback, nothing to read";
}

// What the session asks of its command line's widget stays asked until the
// view reports the newest request served: a report of an older one, which
// the view sent before the newer request existed, clears nothing.
TEST_F(ManagedSessionTest, CommandLineRequestsLastUntilTheViewServesTheNewest) {
  config::Settings settings;
  settings.command_input_behavior = config::CommandInputBehavior::SelectAll;
  prefs::apply(settings);
  ManagedSession s = session(true);
  (void)s.update(PaneClicked{false});
  EXPECT_FALSE(s.focus_requested) << "a click that leaves a selection leaves the focus alone";
  (void)s.update(PaneClicked{true});
  EXPECT_TRUE(s.focus_requested);
  const std::uint64_t focus = s.command_line_request;
  (void)s.update(Input{session_input::InputChanged{"look"}});
  EXPECT_EQ(s.command_line_request, focus) << "typing asks nothing of the widget";
  (void)s.update(Input{session_input::Submit{}});
  ASSERT_TRUE(s.input_operation);
  EXPECT_GT(s.command_line_request, focus);

  (void)s.update(CommandLineServed{focus});
  EXPECT_TRUE(s.input_operation);
  EXPECT_TRUE(s.focus_requested);
  (void)s.update(CommandLineServed{s.command_line_request});
  EXPECT_FALSE(s.input_operation);
  EXPECT_FALSE(s.focus_requested);
  (void)taken(rx);
  prefs::apply(config::Settings{});
}

// A module calling reload() at its top level makes a second readiness come
// while the first one's connection is still being made: one connection.
TEST_F(ManagedSessionTest, AReloadWhileConnectingAsksForNoSecondConnection) {
  ASSERT_TRUE(config::create_server(korvel_home(), "mud", {"mud.example", 4000, {}, false}));
  ASSERT_TRUE(config::create_profile(korvel_home(), "mud", "hero", {"", ""}));
  ManagedSession s = session(false);
  s.want_connected = true;
  Task first = s.update(spawned(s.update(event(SessionEvent::RuntimeReady{tx}))));
  ASSERT_EQ(first.effects().size(), 1u);
  (void)s.update(spawned(s.update(Connect{})));
  EXPECT_EQ(taken(rx), (std::vector<std::string>{"settings", "connect mud.example:4000 [] -"}));
  EXPECT_TRUE(s.update(spawned(s.update(event(SessionEvent::RuntimeReady{tx})))).empty());
  EXPECT_EQ(taken(rx), std::vector<std::string>{"settings"});
  // Once the connection is lost, a reload's readiness connects again.
  (void)s.update(event(SessionEvent::Disconnected{}));
  Task again = s.update(spawned(s.update(event(SessionEvent::RuntimeReady{tx}))));
  EXPECT_EQ(again.effects().size(), 1u);
}

// Scripts read the palette through getSettings(): every settings action the
// runtime gets, at readiness and at each change, carries it.
TEST_F(ManagedSessionTest, SettingsSentToTheRuntimeCarryThePalette) {
  ManagedSession s = session(false);
  (void)s.update(spawned(s.update(event(SessionEvent::RuntimeReady{tx}))));
  config::Settings settings;
  settings.theme = "Solarized Dark";
  (void)s.update(SettingsChanged{settings});
  std::vector<Json> sent;
  while (auto a = rx.try_receive()) {
    if (const auto* c = a->get_if<RuntimeAction::SettingsChanged>()) sent.push_back(c->script_settings->to_json());
  }
  ASSERT_EQ(sent.size(), 2u);
  for (const Json& json : sent) {
    ASSERT_TRUE(json.contains("palette")) << json.dump();
    EXPECT_EQ(json["palette"]["ansi"].size(), 16u);
    EXPECT_TRUE(json["palette"]["foreground"].is_string()) << json["palette"].dump();
  }
  EXPECT_NE(sent[0]["palette"], sent[1]["palette"]);
}

TEST_F(ManagedSessionTest, ConnectFillsThePasswordAndListsItOnceAsASecret) {
  ASSERT_TRUE(config::create_server(korvel_home(), "mud", {"mud.example", 4000, {}, false}));
  ASSERT_TRUE(config::create_profile(korvel_home(), "mud", "hero", {"", "connect hero $PASSWORD\n$PASSWORD"}));
  korvel::test::LogCapture log;
  ManagedSession s = session(true);
  apply(s, Connect{});
  // No password stored: both places become empty, one warning.
  EXPECT_EQ(taken(rx), std::vector<std::string>{"connect mud.example:4000 [] connect hero \n"});
  EXPECT_THAT(log.text(), HasSubstr("uses $PASSWORD but no password is stored"));
  EXPECT_TRUE(s.want_connected);

  ManagedSession missing = session(true);
  missing.profile_name = "nobody";
  apply(missing, Connect{});
  EXPECT_TRUE(taken(rx).empty());
  EXPECT_THAT(log.text(), HasSubstr("Failed to load connection config: Failed to load profile config"));
  EXPECT_TRUE(missing.want_connected);
}

TEST_F(ManagedSessionTest, StoreGivesOutIdentifiersOnceAndRemovesOnlyWhatItHolds) {
  OpenSessions store;
  EXPECT_EQ(store.take_id(), 0u);
  ManagedSession s = session(true);
  s.session_id = 0;
  store.insert(std::move(s));
  EXPECT_FALSE(store.shutdown_and_remove(7));
  EXPECT_TRUE(store.shutdown_and_remove(0));
  EXPECT_EQ(taken(rx), std::vector<std::string>{"shutdown"});
  EXPECT_FALSE(store.contains(0));
  EXPECT_EQ(store.take_id(), 1u);
  // A runtime that has already ended: still removed, nothing reported.
  korvel::test::LogCapture log;
  ManagedSession gone = session(true);
  gone.session_id = 1;
  store.insert(std::move(gone));
  rx.close();
  EXPECT_TRUE(store.shutdown_and_remove(1));
  EXPECT_THAT(log.text(), Not(HasSubstr("failed to send")));
}

// A session closed the moment its runtime was spawned, long before the
// runtime could report ready, still ends its thread.
TEST_F(ManagedSessionTest, ClosingBeforeTheRuntimeIsReadyEndsItsThread) {
  OpenSessions store;
  const SessionId id = store.take_id() + 7100;
  ManagedSession s(id, std::make_shared<const std::string>("mud"), nullptr, std::nullopt);
  s.params = std::make_shared<const runtime::SessionParams>(runtime::SessionParams{
      id, korvel_home(), s.server_name, std::make_shared<const std::string>("hero"),
      std::make_shared<const std::string>(""), [] {}, {}});
  store.insert(std::move(s));
  auto events = store.start_runtime(id);
  ASSERT_TRUE(events.has_value());
  EXPECT_FALSE(store.start_runtime(id).has_value()) << "a runtime starts once";
  EXPECT_TRUE(store.shutdown_and_remove(id));
  for (auto& t : runtime::registry::take_runtime_threads()) {
    auto joined = std::async(std::launch::async, [&t] { t.join(); });
    ASSERT_EQ(joined.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the runtime thread did not end";
  }
}

// How a server's web link is judged, and what a click on it does.
TEST_F(ManagedSessionTest, LinkTrustRules) {
  struct Case {
    std::string url;
    std::optional<std::string> host;
    bool refused;
  };
  const std::vector<Case> hosts = {
      {"https://User:pw@Trusted.Example:8080/path?q#f", "trusted.example", false},
      {"http://[::1]:4000/x", "::1", false},
      {"https://trusted.example@evil.example/", "evil.example", false},
      {"https://evil.example\\@trusted.example/", std::nullopt, true},
      {"https://evil.example /x", std::nullopt, true},
      {"https://evil.example\t/x", std::nullopt, true},
      {std::string("https://evil.example\x01/x"), std::nullopt, true},
      {"https://evil.example%2f@trusted.example", "trusted.example", false},
      {"https://host.example:abc/", std::nullopt, true},
      {"no scheme at all", std::nullopt, true},
      {"mailto:someone@trusted.example", std::nullopt, true},
      {"https:///path-only", std::nullopt, false},
  };
  for (const Case& c : hosts) {
    SCOPED_TRACE(c.url);
    ParsedLink parsed = parse_server_link(c.url);
    EXPECT_EQ(parsed.host, c.host);
    EXPECT_EQ(parsed.refused.has_value(), c.refused);
  }

  ManagedSession s = session(true);
  s.server_config->trusted_link_hosts = {"TRUSTED.example"};
  click(s, lines::LinkAction::server_url("https://user@Trusted.Example:99/a"));
  EXPECT_EQ(opened, std::vector<std::string>{"https://user@Trusted.Example:99/a"});
  EXPECT_FALSE(*s.pending_link);

  click(s, lines::LinkAction::server_url("https://evil.example\\@trusted.example/"));
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_FALSE(*s.pending_link);
  EXPECT_THAT(lines_of(*s.main_buffer).back(), HasSubstr("not opened because it holds a backslash"));

  click(s, lines::LinkAction::server_url("https://other.example/"));
  ASSERT_TRUE(*s.pending_link);
  EXPECT_EQ((*s.pending_link)->host, "other.example");
  apply(s, CancelLink{});
  EXPECT_FALSE(*s.pending_link);
  EXPECT_EQ(opened.size(), 1u);

  click(s, lines::LinkAction::server_send("look"));
  ASSERT_TRUE(*s.pending_link);
  EXPECT_EQ((*s.pending_link)->host, std::nullopt);
  EXPECT_TRUE(taken(rx).empty());

  // A script's command acts at once; nothing acts before the runtime is ready.
  click(s, lines::LinkAction::send("smile"));
  EXPECT_EQ(taken(rx), std::vector<std::string>{"submit smile"});
  ManagedSession early = session(false);
  click(early, lines::LinkAction::server_url("https://trusted.example/"));
  EXPECT_FALSE(*early.pending_link);
  EXPECT_TRUE(opened.size() == 1u);
}

TEST_F(ManagedSessionTest, TrustGrantsAreSavedBesideWhatTheFileHolds) {
  ASSERT_TRUE(config::create_server(korvel_home(), "mud", {"mud.example", 4000, {"Other.example"}, false}));
  ManagedSession s = session(true);
  *s.server_config = config::load_server(korvel_home(), "mud")->config;
  s.server_config_from_file = true;
  click(s, lines::LinkAction::server_url("https://OTHER.example/x"));
  EXPECT_EQ(opened.size(), 1u) << "listed in another letter case";

  click(s, lines::LinkAction::server_url("https://new.example/x"));
  apply(s, TrustHostToggled{true});
  apply(s, ConfirmLink{});
  EXPECT_EQ(opened.back(), "https://new.example/x");
  EXPECT_EQ(config::load_server(korvel_home(), "mud")->config.trusted_link_hosts,
            (std::vector<std::string>{"Other.example", "new.example"}));

  click(s, lines::LinkAction::server_send("say hi"));
  apply(s, TrustServerToggled{true});
  apply(s, ConfirmLink{});
  EXPECT_EQ(taken(rx), std::vector<std::string>{"submit say hi"});
  const config::ServerConfig saved = config::load_server(korvel_home(), "mud")->config;
  EXPECT_TRUE(saved.trust_all_links);
  EXPECT_EQ(saved.host, "mud.example");
  click(s, lines::LinkAction::server_send("bow"));
  EXPECT_EQ(taken(rx), std::vector<std::string>{"submit bow"});
}

// A server file that cannot be read is never replaced by the stand-in
// configuration: the grant holds for the session and the user is told.
TEST_F(ManagedSessionTest, AGrantOverAnUnreadableServerFileIsKeptForTheSessionOnly) {
  ASSERT_TRUE(config::create_server(korvel_home(), "mud", {"mud.example", 4000, {}, false}));
  const auto file = home() / "mud" / "server.json";
  korvel::test::write_text_file(file, "{ not json");
  ManagedSession s = session(true);
  s.server_config->port = 1;
  korvel::test::LogCapture log;
  click(s, lines::LinkAction::server_url("https://new.example/x"));
  apply(s, TrustHostToggled{true});
  apply(s, ConfirmLink{});
  EXPECT_EQ(opened, std::vector<std::string>{"https://new.example/x"});
  EXPECT_EQ(korvel::test::read_text_file(file), "{ not json");
  EXPECT_EQ(s.server_config->trusted_link_hosts, std::vector<std::string>{"new.example"});
  EXPECT_THAT(lines_of(*s.main_buffer).back(), HasSubstr("holds for this session only"));
  EXPECT_THAT(log.text(), HasSubstr("Failed to persist link-trust grants for 'mud'"));
  click(s, lines::LinkAction::server_url("https://new.example/y"));
  EXPECT_EQ(opened.size(), 2u);
}

}  // namespace
}  // namespace korvel::ui::sessions

namespace korvel::ui::sessions {
namespace {

// What a widget reports becomes a call in the isolate its token names; an
// edit calls onChange with the buffer's whole text, other editor actions
// and links without a handler call nothing.
TEST_F(ManagedSessionTest, WidgetMessagesBecomeCallsOfTheIsolateThatBuiltThem) {
  korvel::test::qt_app();  // editor buffers are text documents
  auto s = session(true);
  auto function = std::make_shared<session::ScriptFunction>();
  using W = widgets::WidgetMessage;
  (void)s.update(Widget{{W::Callback{"12\x1fpkg\x1f" "acme\x1f" "tracker\x1f" "1.0.0", {"go north"}, function}}});
  (void)s.update(Widget{{W::Ignored{}}});
  (void)s.editors->buffer("main\x1fnotes", "one\r\ntwo", true);
  (void)s.update(Widget{{W::EditorAction{"main\x1fnotes", "4\x1fmain", false, function}}});
  (void)s.update(Widget{{W::EditorAction{"main\x1fnotes", "4\x1fmain", true, nullptr}}});
  (void)s.update(Widget{{W::EditorAction{"main\x1fgone", "4\x1fmain", true, function}}});
  (void)s.update(Widget{{W::EditorAction{"main\x1fnotes", "4\x1fmain", true, function}}});

  std::vector<RuntimeAction::ExecuteJsFunction> calls;
  while (auto a = rx.try_receive()) {
    const auto* call = a->get_if<RuntimeAction::ExecuteJsFunction>();
    ASSERT_NE(call, nullptr) << a->name();
    calls.push_back(*call);
  }
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].isolate, session::IsolateId::package("acme", "tracker", "1.0.0"));
  EXPECT_EQ(calls[0].instance, 12u);
  EXPECT_EQ(calls[0].args, std::vector<std::string>{"go north"});
  EXPECT_EQ(calls[0].callback, function);
  EXPECT_EQ(calls[1].isolate, session::IsolateId::main());
  EXPECT_EQ(calls[1].instance, 4u);
  EXPECT_EQ(calls[1].args, std::vector<std::string>{"one\ntwo"});
}

TEST_F(ManagedSessionTest, ThePlayersMovesReachEveryScriptMapViewAndLaterOnesStartThere) {
  map_widget::test::MapFixture maps;
  maps.publish({map_widget::test::area_of(
      1, {map_widget::test::room_at(1, 0, 0), map_widget::test::room_at(2, 3, 0), map_widget::test::room_at(3, 9, 9)})});
  ManagedSession s = session(true);
  const auto& early = s.maps->view(1, maps.mapper());
  (void)s.update(MapLocation{map_widget::test::area_id(1), 2});
  ASSERT_TRUE(early.pending);
  EXPECT_EQ(early.pending->player, (map_widget::RoomRef{map_widget::test::area_id(1), 2}))
      << "a view on no area yet fades over to the player's";
  const auto& later = s.maps->view(2, maps.mapper());
  EXPECT_EQ(later.player, (map_widget::RoomRef{map_widget::test::area_id(1), 2})) << "built where the player is";
  EXPECT_EQ(later.pan.value(), (map_widget::Vec2{-3, 0}));
  (void)s.update(MapLocation{map_widget::test::area_id(1), 3});
  EXPECT_EQ(later.player, (map_widget::RoomRef{map_widget::test::area_id(1), 3}));
}

}  // namespace
}  // namespace korvel::ui::sessions
