#pragma once

#include <string>

namespace korvel::process {

// Installs, once, a std::terminate handler and handlers for fatal signals
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT). Each logs one error record
// "thread '{name}' {reason}\nstack backtrace:\n{frames}" to the file log,
// flushes it, and then hands over to the handler that was installed before.
void install_crash_handler();

// Names the calling thread for crash records (and for debuggers).
void set_thread_name(std::string name);

// The calling thread's name as crash records show it: its own name when set,
// "main" on the process's main thread, else "<unnamed>".
std::string current_thread_name();

}  // namespace korvel::process
