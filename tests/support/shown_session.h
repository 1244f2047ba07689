#pragma once

// The interface's end of a whole session in tests: what it showed (each
// batch rendered, in order), its callback links, its action sender once the
// runtime is ready, and whether the session has ended.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/config/hotkey_file.h"
#include "core/lines/styled_line.h"
#include "core/session/action_sender.h"
#include "core/session/session_event.h"

namespace korvel::test {

class ShownSession {
 public:
  explicit ShownSession(session::EventReceiver receiver,
                        std::chrono::milliseconds patience = std::chrono::seconds(20));

  // Waits until `text` was shown `times` times; false when patience ran out.
  bool wait_for(const std::string& text, std::size_t times = 1);
  std::string text();
  // Whether `text` was shown, without copying what was.
  bool shows(std::string_view text);
  std::vector<lines::LinkAction::Callback> callback_links();
  // Waits for the runtime to be ready.
  std::optional<session::ActionSender> actions();
  // Waits until the runtime reported ready `times` times (once at start,
  // once more after each reload); false when patience ran out.
  bool wait_ready(std::size_t times);
  // Waits until a hotkey on `key` is registered; its id.
  std::optional<std::uint64_t> hotkey(const std::string& key);
  // Waits until at least `count` hotkeys are registered; each id with its definition.
  std::vector<std::pair<std::uint64_t, config::HotkeyDefinition>> hotkeys(std::size_t count);
  // The names of the panes the interface holds open now, by key, as the
  // pane opened and closed events left them.
  std::map<session::PaneKey, std::string> open_panes();
  bool ended();

 private:
  void pull();

  std::chrono::milliseconds patience_;
  std::mutex pull_mutex_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string shown_;
  std::optional<session::ActionSender> actions_;
  std::vector<lines::LinkAction::Callback> links_;
  std::size_t readies_ = 0;
  std::vector<std::pair<std::uint64_t, config::HotkeyDefinition>> hotkeys_;
  std::map<session::PaneKey, std::string> panes_;
  bool ended_ = false;
  session::EventReceiver receiver_;
};

}  // namespace korvel::test
