#pragma once

// Runs one creation step of a command on the mapper's I/O side. Include it
// only where the window turns steps into tasks: it brings Asio with it.

#include <boost/asio/awaitable.hpp>

#include "cloud/mapper/mapper.h"
#include "ui/windows/map_editor_window/commands/mutation.h"

namespace korvel::ui::map_editor_window::commands {

// Exactly one outcome: the new id (the mapper's snapshot already holds the
// entity) or the error's display text.
boost::asio::awaitable<Outcome> run_creation_step(mapper::Mapper mapper, CreationStep step);

}  // namespace korvel::ui::map_editor_window::commands
