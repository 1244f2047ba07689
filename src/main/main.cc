// The korvel program: reads its flags, sets up the process (file log, crash
// hook, the JavaScript engine's platform), runs the windows until the last
// main window closes, and then waits for every session's runtime thread.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <string>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QSocketNotifier>

#include "base/log.h"
#include "core/automation/pattern_database.h"
#include "core/config/home.h"
#include "core/config/session_token.h"
#include "core/process/heap_policy.h"
#include "core/process/init.h"
#include "main/flags.h"
#include "main/shutdown.h"
#include "ui/app/application.h"
#include "ui/app/fonts.h"

namespace {

int termination_pipe[2] = {-1, -1};

constexpr std::chrono::milliseconds kExitJoinDeadline{5000};

// Past this, a termination the event loop has not carried out (its
// thread held by one long stretch of work) ends the process as the signal's
// default would.
constexpr unsigned kTerminationGraceSeconds = 15;

volatile std::sig_atomic_t termination_requested = 0;

void on_termination_signal(int sig) {
  // A second request is not answered by waiting again.
  if (termination_requested != 0) ::_exit(128 + sig);
  termination_requested = 1;
  ::alarm(kTerminationGraceSeconds);
  const char byte = 1;
  [[maybe_unused]] const auto n = ::write(termination_pipe[1], &byte, 1);
}

// SIGTERM, SIGINT and SIGHUP (the desktop logging out, a terminal's Ctrl+C)
// close the windows as a user would, so sessions still shut down and their
// threads are joined. The handler only writes to a pipe; the event loop
// does the rest, within a grace period.
void close_windows_on_termination(korvel::ui::app::Application& app, QObject& owner) {
  if (::pipe2(termination_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(termination_pipe[0], QSocketNotifier::Read, &owner);
  QObject::connect(notifier, &QSocketNotifier::activated, &owner, [&app] {
    char buffer[16];
    while (::read(termination_pipe[0], buffer, sizeof buffer) > 0) {
    }
    app.close_all_windows();
  });
  struct sigaction action {};
  action.sa_handler = on_termination_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

double ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  using namespace korvel;
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  process::set_heap_policy();
  std::vector<std::string_view> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  const program::Flags flags = program::parse_flags(arguments);
  if (flags.keyring_user) config::set_keyring_user_override(*flags.keyring_user);
  const config::Home home = config::Home::resolve(
      flags.data_dir ? std::optional<std::filesystem::path>(*flags.data_dir) : std::nullopt);

  const auto flags_read = Clock::now();

  const process::InitReport init_report = process::init(home);
  const auto initialised = Clock::now();

  // Without a display Qt would abort the process; say why and end as any
  // other failure of the toolkit does.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    std::fprintf(stderr, "Error: Failed to start the user interface: no display (DISPLAY and WAYLAND_DISPLAY are "
                         "not set)\n");
    return 1;
  }
  QApplication qt(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  const auto toolkit_up = Clock::now();
  for (const std::string& problem : ui::app::register_embedded_fonts()) logger("korvel_ui")->warn("{}", problem);
  ui::app::apply_default_font();
  const auto fonts_registered = Clock::now();
  int status = 0;
  {
    std::vector<std::string> warnings;
    if (init_report.log_problem) {
      warnings.push_back("korvel could not open its log file, so this run keeps no log (" + *init_report.log_problem +
                         ").");
    }
    ui::app::Application app(home, std::move(warnings));
    close_windows_on_termination(app, app);
    app.on_first_paint([&] {
      const auto painted = Clock::now();
      const auto boot = app.boot_time();
      logger("korvel_ui")->debug(
          "start-up ms: total={:.2f} flags={:.2f} log={:.2f} engine={:.2f} toolkit={:.2f} fonts={:.2f} boot={:.2f} "
          "paint={:.2f}",
          ms(painted - started), ms(flags_read - started), ms(init_report.log_and_hooks),
          ms(init_report.engine_platform), ms(toolkit_up - initialised), ms(fonts_registered - toolkit_up), ms(boot),
          ms(painted - fonts_registered - boot));
    });
    status = app.exec();
  }
  logger("korvel_ui")->info("Application closing");

  // Sessions end by themselves once told to shut down; wait for the newest
  // first. A thread stuck in a builtin the engine cannot interrupt would
  // hold the exit for minutes: past the deadline the process ends without
  // it, and without the static destructors its thread still relies on.
  const auto joined = program::join_runtime_threads_within(kExitJoinDeadline);
  // Nor does a compile of trigger patterns hold it: a server's thousands of
  // long patterns compile for many seconds after its session has gone.
  const bool compiling = automation::stop_database_compiles();
  if (joined && (ui::app::Application::left_jobs_running() || compiling)) {
    flush_logs();
    std::_Exit(status);
  }
  if (!joined) {
    logger("korvel_ui")->warn("A session's thread did not end within {} s; exiting without it",
                              std::chrono::duration_cast<std::chrono::seconds>(kExitJoinDeadline).count());
    flush_logs();
    std::_Exit(status);
  }
  logger("korvel_ui")->debug("Joined {} session runtime threads", *joined);
  flush_logs();
  return status;
}
