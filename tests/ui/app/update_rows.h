#pragma once

// The application's update over every message, as a table of rows: a state,
// a message, what the state must look like afterwards and the effects of the
// returned task. The rows are built in two files, so neither compiles them
// all; the test runs them together.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/app_update_fixtures.h"
#include "ui/app/map_editor_messages.h"
#include "ui/app/settings_messages.h"
#include "ui/app/update.h"
#include "ui/sessions/managed_session.h"

namespace korvel::ui::app::update_rows {

using Effects = std::vector<std::string>;

inline const map::AreaId kArea{{{0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}}};
inline const map::AtlasId kAtlas{{{0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22}}};

// As the application adopts one: sharing what the main windows remember.
inline void add_main(Korvel& s, WindowId id) {
  KorvelWindow window(id, s.account.handles(), s.home);
  window.remembered = s.remembered;
  s.main_windows.emplace(id, std::move(window));
}

inline std::shared_ptr<const std::string> text(const char* t) { return std::make_shared<const std::string>(t); }

struct Row {
  const char* what;
  std::function<void(Korvel&)> setup;
  std::function<Message()> message;
  std::function<void(const Korvel&)> check;
  Effects effects;
};

// The table's second half: sessions, windows, tracking and settings writes.
std::vector<Row> later_rows();

}  // namespace korvel::ui::app::update_rows
