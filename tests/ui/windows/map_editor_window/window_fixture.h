#pragma once

// A map editor window's state over the editor fixture's mapper, and its
// update run as the application runs it: each message, then every message
// its work answers with.

#include <cstdint>
#include <optional>
#include <string>

#include "ui/windows/map_editor_window/model.h"
#include "ui/windows/map_editor_window/editor_fixture.h"

namespace korvel::ui::map_editor_window {

class WindowFixture : public commands::MapEditorFixture {
 protected:
  static constexpr WindowId kWindow = 7;

  // Out of line (window_fixture.cc): running a window's update and its
  // work is compiled once for every test of the window.
  WindowFixture();
  ~WindowFixture() override;

  void SetUp() override;
  void open(std::optional<std::string> server);

  // The last event any of the messages returned.
  std::optional<Event> send(Message message);

  // A map of someone else's, with the given rights.
  void shared(std::uint8_t n, const std::string& name, map::AreaAccess access, const char* owner = nullptr);
  void named(std::uint8_t n, const std::string& name, std::optional<map::AtlasId> atlas = std::nullopt);

  std::optional<Model> model;
};

}  // namespace korvel::ui::map_editor_window
