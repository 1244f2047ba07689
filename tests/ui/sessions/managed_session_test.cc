// The session as the user interface holds it: its messages and runtime
// events, the replay of output into its buffers, the command line and the
// connect requests, with real queues and real files in a temporary home.

#include "managed_session_fixture.h"

namespace korvel::ui::sessions {
namespace {

using namespace managed_session_testing;  // NOLINT: the fixture's names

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

}  // namespace
}  // namespace korvel::ui::sessions
