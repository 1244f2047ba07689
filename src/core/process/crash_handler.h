#pragma once

#include <cstddef>
#include <string>

namespace korvel::process {

// Installs, once, a std::terminate handler and handlers for fatal signals
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT). Each first writes out every
// CrashFlush, then logs one error record
// "thread '{name}' {reason}\nstack backtrace:\n{frames}" to the file log,
// flushes it, and then hands over to the handler that was installed before.
void install_crash_handler();

// The bytes a writer still holds in its buffer for a file, which the crash
// handler writes out with write(2) alone (no allocation, no lock), so a crash
// loses nothing already buffered. The owner holds it while it changes the
// buffer or the descriptor and says, as it lets go, what stands buffered.
// The handler takes only one that is not held, waiting briefly for another
// thread to let go: the crashing thread may be the holder. Once the handler
// took it, the owner's next hold waits for the process to end, so no byte
// reaches the file twice. Up to kSlots exist at once; more are not flushed.
class CrashFlush {
 public:
  static constexpr std::size_t kSlots = 64;

  CrashFlush();
  ~CrashFlush();
  CrashFlush(const CrashFlush&) = delete;
  CrashFlush& operator=(const CrashFlush&) = delete;

  void hold();
  // Lets go with `size` bytes at `data` buffered for `fd` (-1: none).
  void release(int fd, const char* data, std::size_t size);

 private:
  int slot_ = -1;
};

// Names the calling thread for crash records (and for debuggers).
void set_thread_name(std::string name);

// The calling thread's name as crash records show it: its own name when set,
// "main" on the process's main thread, else "<unnamed>".
std::string current_thread_name();

}  // namespace korvel::process
