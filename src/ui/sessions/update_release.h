#pragma once

// Where the interface lets go of the buffer updates its panes have copied.
// Each update holds a shared line the runtime wrote last (and mostly still
// holds): dropping its handle is a count to win back from another core, a
// wait per line of a flood. The batches are gathered and dropped together
// on a thread of their own instead.

#include <cstddef>

#include "core/session/session_event.h"

namespace korvel::ui::sessions {

// Updates gathered before they go to the release thread together.
inline constexpr std::size_t kReleaseUpdates = 2048;

// Takes the batch to drop it off this thread, a few thousand updates at a
// time. While the release thread is behind (a loaded machine) the batches
// are dropped here, so what waits stays bounded.
void release_updates(session::UpdateBatch batch);

// Drops, on the release thread, every batch not yet sent there, and waits
// until the release thread has dropped all it was given.
void flush_released_updates();

}  // namespace korvel::ui::sessions
