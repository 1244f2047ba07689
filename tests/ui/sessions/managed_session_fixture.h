#pragma once

// The session tests' fixture: a session on real queues in a temporary home,
// and the messages and readings its tests share (compiled once, in
// managed_session_fixture.cc).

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

#include "core/config/edits.h"
#include "core/config/server.h"
#include "core/runtime/registry.h"
#include "../qt_app.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "ui/prefs/terminal_prefs.h"
#include "ui/sessions/managed_session.h"
#include "ui/sessions/open_sessions.h"

namespace korvel::ui::sessions::managed_session_testing {

using session::RuntimeAction;
using session::BufferUpdate;
using session::SessionEvent;
using ::testing::HasSubstr;
using ::testing::Not;

lines::SharedStyledLine piece(std::string_view text);

std::vector<std::string> lines_of(const TerminalBuffer& buffer);

// Short names of the actions a runtime would have received.
std::vector<std::string> taken(session::ActionReceiver& rx);

class ManagedSessionTest : public korvel::test::TempHome {
 protected:
  // A session of the server "mud", given the runtime queue once `ready`.
  ManagedSession session(bool ready);
  std::pair<session::ActionSender, session::ActionReceiver> channel = session::make_action_channel();
  session::ActionSender& tx = channel.first;
  session::ActionReceiver& rx = channel.second;
  std::vector<std::string> opened;
};

Message event(SessionEvent e);
Message updates(std::vector<BufferUpdate> u);
session::PaneDef pane(session::PaneKey key, session::PaneKind kind);
Message pane_opened(session::PaneDef def);

// The message a task's blocking work brings back, run here at once; the
// task must hold exactly that one job.
Message spawned(const Task& task);

// Applies a message as the application would, running blocking work at once
// and applying what it and any delivered message bring back; timers are
// left alone.
void apply(ManagedSession& s, Message message);
void click(ManagedSession& s, lines::LinkAction link);

}  // namespace korvel::ui::sessions::managed_session_testing
