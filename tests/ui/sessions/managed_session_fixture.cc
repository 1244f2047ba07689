/*
 * Builds sessions tied to a test's own queue and folder, and turns messages, tasks and queued
 * actions into plain values that a test can compare. A test makes a message with event, updates or
 * pane_opened and hands it to the session, then reads the buffers with lines_of and the queue with
 * taken. Background work can be run in two ways: spawned runs one job and returns its message, so
 * that a test can do something else before delivering it, while apply goes on until no message is
 * left.
 */
#include "managed_session_fixture.h"

namespace korvel::ui::sessions::managed_session_testing {

ManagedSession ManagedSessionTest::session(bool ready) {
  ManagedSession s(3, std::make_shared<const std::string>("mud"), nullptr, std::nullopt);
  s.profile_name = "hero";
  s.home = std::make_shared<const config::Home>(korvel_home());
  // Without the sender the session has no way to reach the runtime.
  if (ready) s.action_tx = tx;
  // The callback holds the fixture's this pointer, so the session must not outlive the test.
  s.open_url = [this](const std::string& url) {
    opened.push_back(url);
    return true;
  };
  return s;
}

lines::SharedStyledLine piece(std::string_view text) {
  return lines::share(lines::StyledLine::from_role_str(text, lines::StyleColor::role_echo()));
}

std::vector<std::string> lines_of(const TerminalBuffer& buffer) {
  std::vector<std::string> out;
  for (const auto& line : buffer.lines()) out.emplace_back(line.line.text());
  return out;
}

// Reading empties the queue, so each call returns only what was sent since the one before.
std::vector<std::string> taken(session::ActionReceiver& rx) {
  std::vector<std::string> out;
  while (auto a = rx.try_receive()) {
    if (const auto* s = a->get_if<RuntimeAction::SubmitLine>()) {
      out.push_back("submit " + *s->text);
    } else if (const auto* e = a->get_if<RuntimeAction::Echo>()) {
      out.push_back("echo " + *e->text);
    } else if (const auto* c = a->get_if<RuntimeAction::Connect>()) {
      // A connect without redactions or text to send reads "connect mud.example:4000 [] -".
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

Message spawned(const Task& task) {
  EXPECT_EQ(task.effects().size(), 1u);
  // The job runs on the calling thread, and std::get throws if the effect is not a Spawn.
  auto result = std::get<Task::Spawn>(task.effects().at(0)).work();
  EXPECT_TRUE(result.has_value());
  return std::move(*result);
}

void apply(ManagedSession& s, Message message) {
  // Messages are handled first in, first out, so a follow-up waits behind those already queued.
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

}  // namespace korvel::ui::sessions::managed_session_testing
