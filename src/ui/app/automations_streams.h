#pragma once

// The session broadcasts an Automations window follows, as the application
// polls them: each poll turns what arrived into the window's messages.
// Plain C++; the Qt runner only times the polls.

#include <chrono>
#include <memory>
#include <vector>

#include "ui/app/message.h"
#include "ui/app/subscription.h"

namespace korvel::ui::app {

// A session not running yet is looked up again this often.
inline constexpr std::chrono::milliseconds kAutomationsStreamPollInterval{150};

class AutomationsStreamPoller {
 public:
  explicit AutomationsStreamPoller(const source::AutomationsStream& stream);
  ~AutomationsStreamPoller();
  AutomationsStreamPoller(const AutomationsStreamPoller&) = delete;
  AutomationsStreamPoller& operator=(const AutomationsStreamPoller&) = delete;

  [[nodiscard]] std::vector<Message> poll();

 private:
  struct Streams;
  source::AutomationsStream stream_;
  std::unique_ptr<Streams> streams_;
};

}  // namespace korvel::ui::app
