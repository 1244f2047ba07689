#pragma once

// How the process's heap is kept, set once at start.

namespace korvel::process {

// The allocator keeps at most two arenas: the main thread's, and one that
// every other thread shares. Each thread that finds no free arena when it
// first allocates gets a new one, and an arena is never given back: the
// arenas a session's threads (its runtime, its connection, the engine's
// workers meanwhile) add stay, each holding pages around the few blocks
// that outlive the session, so every session opened and closed left a
// little more resident. Call first thing in `main`, before any thread
// starts.
void set_heap_policy();

}  // namespace korvel::process
