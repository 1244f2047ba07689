#include "core/process/crash_handler.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <boost/stacktrace.hpp>
#include <fmt/format.h>

#include "base/log.h"

namespace korvel::process {
namespace {

thread_local std::string t_thread_name;

std::terminate_handler g_previous_terminate = nullptr;
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
struct sigaction g_previous_actions[sizeof kSignals / sizeof kSignals[0]];

// The CrashFlush slots, static so that the handler never reads freed memory.
// A slot's fields are written by its owner only while it holds the slot and
// read by the handler only once it took the slot from Idle.
enum SlotState : std::uint32_t { kFree, kIdle, kHeld, kFlushed };
struct CrashSlot {
  std::atomic<std::uint32_t> state{kFree};
  int fd = -1;
  const char* data = nullptr;
  std::size_t size = 0;
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
CrashSlot g_crash_slots[CrashFlush::kSlots];

void sleep_ms(long ms) {
  struct timespec ts{0, ms * 1'000'000L};
  ::nanosleep(&ts, nullptr);
}

// Async-signal-safe: atomics, write(2) and nanosleep(2) only.
void flush_crash_buffers() {
  const int saved_errno = errno;
  // How long a slot held by another thread is waited for.
  constexpr int kPatienceMs = 100;
  for (CrashSlot& slot : g_crash_slots) {
    for (int waited = 0;; ++waited) {
      std::uint32_t expected = kIdle;
      if (slot.state.compare_exchange_strong(expected, kFlushed, std::memory_order_acquire)) {
        const char* data = slot.data;
        std::size_t size = slot.fd >= 0 ? slot.size : 0;
        while (size > 0) {
          const ssize_t n = ::write(slot.fd, data, size);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) break;
          data += n;
          size -= static_cast<std::size_t>(n);
        }
        break;
      }
      if (expected != kHeld || waited >= kPatienceMs) break;
      sleep_ms(1);
    }
  }
  errno = saved_errno;
}

void log_crash(const std::string& reason) {
  if (log_level() != spdlog::level::off) {
    const auto trace = boost::stacktrace::to_string(boost::stacktrace::stacktrace());
    logger("korvel_core")->error("thread '{}' {}\nstack backtrace:\n{}", current_thread_name(), reason, trace);
  }
  flush_logs();
}

std::string describe_current_exception() {
  const std::exception_ptr ep = std::current_exception();
  if (!ep) return "terminated:\nstd::terminate called without an active exception";
  try {
    std::rethrow_exception(ep);
  } catch (const std::exception& e) {
    return fmt::format("terminated:\nuncaught exception: {}", e.what());
  } catch (...) {
    return "terminated:\nuncaught exception of unknown type";
  }
}

void on_terminate() {
  // Abort from here would re-enter through SIGABRT; remember we logged.
  static thread_local bool logged = false;
  if (!logged) {
    logged = true;
    flush_crash_buffers();
    log_crash(describe_current_exception());
  }
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

thread_local bool t_in_signal = false;

void on_signal(int sig) {
  std::size_t index = 0;
  while (kSignals[index] != sig) ++index;
  if (!t_in_signal) {
    t_in_signal = true;
    flush_crash_buffers();
    // Not async-signal-safe, but the process is going down anyway and the
    // record is worth the risk.
    log_crash(fmt::format("received fatal signal {} ({})", sig, ::strsignal(sig)));
  }
  // Hand over: restore the previous disposition and re-raise.
  ::sigaction(sig, &g_previous_actions[index], nullptr);
  ::raise(sig);
}

}  // namespace

void install_crash_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_previous_terminate = std::set_terminate(on_terminate);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      struct sigaction sa{};
      sa.sa_handler = on_signal;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = 0;
      ::sigaction(kSignals[i], &sa, &g_previous_actions[i]);
    }
  });
}

CrashFlush::CrashFlush() {
  for (std::size_t i = 0; i < kSlots; ++i) {
    CrashSlot& slot = g_crash_slots[i];
    std::uint32_t expected = kFree;
    if (!slot.state.compare_exchange_strong(expected, kHeld, std::memory_order_acquire)) continue;
    slot.fd = -1;
    slot.data = nullptr;
    slot.size = 0;
    slot.state.store(kIdle, std::memory_order_release);
    slot_ = static_cast<int>(i);
    return;
  }
}

CrashFlush::~CrashFlush() {
  if (slot_ < 0) return;
  hold();
  g_crash_slots[slot_].fd = -1;
  g_crash_slots[slot_].state.store(kFree, std::memory_order_release);
}

void CrashFlush::hold() {
  if (slot_ < 0) return;
  CrashSlot& slot = g_crash_slots[slot_];
  for (;;) {
    std::uint32_t expected = kIdle;
    if (slot.state.compare_exchange_weak(expected, kHeld, std::memory_order_acquire)) return;
    // Flushed by the crash handler: the process is ending.
    if (expected == kFlushed) sleep_ms(10);
  }
}

void CrashFlush::release(int fd, const char* data, std::size_t size) {
  if (slot_ < 0) return;
  CrashSlot& slot = g_crash_slots[slot_];
  slot.fd = fd;
  slot.data = data;
  slot.size = size;
  slot.state.store(kIdle, std::memory_order_release);
}

void set_thread_name(std::string name) {
  // The kernel keeps 15 bytes; the crash record keeps the whole name.
  ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
  t_thread_name = std::move(name);
}

std::string current_thread_name() {
  if (!t_thread_name.empty()) return t_thread_name;
  if (::syscall(SYS_gettid) == ::getpid()) return "main";
  return "<unnamed>";
}

}  // namespace korvel::process
