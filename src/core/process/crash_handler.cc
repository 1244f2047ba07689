#include "core/process/crash_handler.h"

#include <csignal>
#include <cstring>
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
