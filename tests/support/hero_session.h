#pragma once

// The session most whole-session tests open: "Hero" on "srv" in `home`, no
// widgets, its scripts run by the engines `factory` makes.

#include <memory>
#include <string>

#include "core/runtime/spawn.h"

namespace korvel::test {

inline std::shared_ptr<const runtime::SessionParams> hero_session(session::SessionId id, const config::Home& home,
                                                                  engine::ScriptEngineFactory factory) {
  return std::make_shared<const runtime::SessionParams>(runtime::SessionParams{
      .id = id,
      .home = home,
      .server = std::make_shared<const std::string>("srv"),
      .character = std::make_shared<const std::string>("Hero"),
      .subtext = std::make_shared<const std::string>(""),
      .widget_reset = {},
      .engine_factory = std::move(factory),
  });
}

}  // namespace korvel::test
