/*
 * Sends one creation step to the mapper as an exit, label or shape request, waits for the reply
 * and packs it into the matching outcome. The step's seq and slot go back unchanged on success and
 * failure alike.
 */
#include "ui/windows/map_editor_window/commands/run_step.h"

#include <string>
#include <utility>

#include "base/overloaded.h"

namespace korvel::ui::map_editor_window::commands {

namespace {

outcome::IdOrError id_or_error(const mapper::CloudResult<Uuid>& result) {
  if (!result) return result.error().display();
  return *result;
}

}  // namespace

// Both arguments are taken by value, so the coroutine frame owns them across each co_await; the
// pointers and references into step.creation below depend on that.
boost::asio::awaitable<Outcome> run_creation_step(mapper::Mapper mapper, CreationStep step) {
  if (auto* exit = std::get_if<mutation::CreateExit>(&step.creation)) {
    const RoomKey room{exit->area, exit->room};
    // Named, not a temporary of the co_await: GCC 12 destroys such
    // temporaries twice.
    auto created = mapper.create_exit(room, exit->args);
    const auto result = co_await std::move(created);
    co_return outcome::ExitCreated{id_or_error(result), exit->follow_up, step.seq, exit->slot, room};
  }
  if (auto* label = std::get_if<mutation::CreateLabel>(&step.creation)) {
    auto created = mapper.create_label(label->area, label->args);
    const auto result = co_await std::move(created);
    co_return outcome::LabelCreated{id_or_error(result), step.seq, label->slot};
  }
  // The last alternative: std::get throws if the step holds none of the three kinds.
  auto& shape = std::get<mutation::CreateShape>(step.creation);
  auto created = mapper.create_shape(shape.area, shape.args);
  const auto result = co_await std::move(created);
  co_return outcome::ShapeCreated{id_or_error(result), step.seq, shape.slot};
}

}  // namespace korvel::ui::map_editor_window::commands
