// Cold start of the real korvel program on the offscreen platform: from
// the process start to its first main window painted (flags read, file log
// and crash hook, V8 platform, Qt, the 18 embedded fonts, the boot with its
// settings, the first paint), 20 runs, each in a fresh home holding a
// realistic settings file and two servers. Prints the median and each
// step's share of it, then the idle cost of one empty window: CPU time and
// thread wake-ups (context switches) per second over a few seconds.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Runs the program as a child process, polls its log for a line of start-up figures, stops it and
// reduces the figures of many runs to medians. For each run main calls start, wait_for_figures and
// finish in that order, with a Run carrying the process id and home directory between them. A last
// child is then left idle, and its counters in /proc are read twice to get rates per second. A
// child that cannot be spawned, does not report in time or does not exit with status 0 ends the
// benchmark.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kRuns = 20;
// These must match the names in the program's log line: main looks each up with at(), which throws
// when one is absent. The line must also hold "total".
constexpr const char* kSteps[] = {"flags", "log", "engine", "toolkit", "fonts", "boot", "paint"};

// A file that cannot be opened gives an empty string, which lets wait_for_figures poll before the
// log exists. Reading to the end of the stream also suits /proc files, whose reported size is 0.
std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  // The temporary stream closes at the end of this statement, so the text is on file before the
  // child is started.
  std::ofstream(p) << text;
}

fs::path make_home() {
  std::string tmpl = (fs::temp_directory_path() / "korvel-bench-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so tmpl must be writable and holds the real path
  // only after this call.
  if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
  const fs::path home = tmpl;
  write_file(home / "settings.json", R"({
  "scrollback_length": 50000,
  "terminal_font_family": "Monaspace Neon Var",
  "terminal_font_size": 15.0,
  "theme": "Tokyo Night",
  "theme_tweaks": {"Tokyo Night": {"background": 0.1, "brightness": 0.0, "contrast": 0.05, "saturation": 0.0,
                                    "overrides": {"ansi1": "#ff5555"}}},
  "command_separator": ";",
  "logging": {"enabled": true, "log_raw": false}
})");
  for (const char* server : {"aardwolf", "achaea"}) {
    write_file(home / server / "server.json", R"({"host": "example.org", "port": 4000})");
    write_file(home / server / "profiles" / "hero" / "profile.json", R"({"caption": "main", "send_on_connect": ""})");
  }
  return home;
}

struct Run {
  pid_t pid = -1;
  fs::path home;
};

Run start(const std::string& program) {
  Run run;
  run.home = make_home();
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // Inherited values are dropped before the new ones are added. With two entries of one name,
    // the child could pick up the inherited one.
    if (entry.starts_with("QT_QPA_PLATFORM=") || entry.starts_with("KORVEL_LOG=")) continue;
    env.emplace_back(entry);
  }
  env.emplace_back("QT_QPA_PLATFORM=offscreen");
  env.emplace_back("KORVEL_LOG=debug");
  std::vector<std::string> args = {program, "--data-dir", run.home.string()};
  std::vector<char*> argv, envp;
  // The pointers refer into the strings of args and env, so both vectors must be complete by now:
  // growing one later could move its strings. Each pointer list ends with a null, as posix_spawn
  // requires.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 2 is standard error: the child's messages there are discarded, while its standard
  // output stays that of the benchmark.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (posix_spawn(&run.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

// The step figures the program logs once its first window has painted.
std::map<std::string, double> wait_for_figures(const Run& run) {
  const auto until = Clock::now() + 30s;
  while (Clock::now() < until) {
    const std::string log = read_file(run.home / "korvel.log");
    const auto at = log.find("start-up ms: ");
    // The newline is required too, so a line the program is still writing is not parsed half
    // finished.
    if (at != std::string::npos && log.find('\n', at) != std::string::npos) {
      std::map<std::string, double> out;
      // 13 is the length of "start-up ms: ". The rest is split at spaces into name=value pairs, so
      // "flags=1.5 total=90.0" gives flags 1.5 and total 90.
      std::istringstream line(log.substr(at + 13, log.find('\n', at) - at - 13));
      std::string pair;
      while (line >> pair) {
        const auto eq = pair.find('=');
        out[pair.substr(0, eq)] = std::stod(pair.substr(eq + 1));
      }
      return out;
    }
    std::this_thread::sleep_for(1ms);
  }
  std::fprintf(stderr, "korvel did not report its start-up\n");
  std::exit(1);
}

// Waits for the child before removing its home, since it may still write there while shutting
// down. Death by the signal itself counts as a failure, so the program has to handle SIGTERM and
// exit with status 0.
void finish(Run& run) {
  ::kill(run.pid, SIGTERM);
  int status = 0;
  ::waitpid(run.pid, &status, 0);
  std::error_code ec;
  fs::remove_all(run.home, ec);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "korvel did not exit cleanly (status %d)\n", status);
    std::exit(1);
  }
}

// Sorts its own copy, so the caller's samples keep their order. An even count averages the middle
// two, for 20 runs the 10th and 11th smallest. The input must not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2.0;
}

// Totals since each thread began, so only the difference between two readings says anything about
// an interval.
struct Usage {
  double cpu_seconds = 0;
  long switches = 0;
};

// CPU time and context switches of every thread of the process.
Usage usage_of(pid_t pid) {
  Usage u;
  const long ticks = ::sysconf(_SC_CLK_TCK);
  for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task")) {
    const std::string stat = read_file(task.path() / "stat");
    // The thread name stands in parentheses and may itself hold spaces or a parenthesis, so the
    // split starts after the last one. The first field left is the third of the line, which is why
    // i starts at 3; 14 and 15 are user and system time in clock ticks.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
      if (i == 14) utime = std::stol(field);
      if (i == 15) {
        stime = std::stol(field);
        break;
      }
    }
    u.cpu_seconds += static_cast<double>(utime + stime) / static_cast<double>(ticks);
    std::istringstream status(read_file(task.path() / "status"));
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:")) {
        u.switches += std::stol(line.substr(line.find(':') + 1));
      }
    }
  }
  return u;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = argc > 1 ? argv[1] : KORVEL_PROGRAM;
  std::vector<double> totals, walls;
  std::map<std::string, std::vector<double>> steps;
  for (int i = 0; i < kRuns; ++i) {
    // The clock starts before start(), so the wall figure also includes making the home directory
    // and the delay of the log polling.
    const auto spawned = Clock::now();
    Run run = start(program);
    const auto figures = wait_for_figures(run);
    walls.push_back(std::chrono::duration<double, std::milli>(Clock::now() - spawned).count());
    totals.push_back(figures.at("total"));
    for (const char* step : kSteps) steps[step].push_back(figures.at(step));
    finish(run);
  }
  const double total = median(totals);
  std::printf("cold start to the first window painted, median of %d runs: %.1f ms in the process, %.1f ms from "
              "spawn (with loading the program and its libraries)\n",
              kRuns, total, median(walls));
  for (const char* step : kSteps) {
    // Each step's median is taken on its own, possibly from different runs, so the shares need not
    // add up to exactly 100 %.
    const double m = median(steps[step]);
    std::printf("  %-8s %7.2f ms  %5.1f %%\n", step, m, 100.0 * m / total);
  }

  // A new process with its own home. Its figures are not used; waiting for them shows that the
  // first window has been painted.
  Run idle = start(program);
  (void)wait_for_figures(idle);
  std::this_thread::sleep_for(1s);  // let the first layout settle
  const Usage before = usage_of(idle.pid);
  constexpr double kIdleSeconds = 5.0;
  std::this_thread::sleep_for(std::chrono::duration<double>(kIdleSeconds));
  const Usage after = usage_of(idle.pid);
  // The differences are divided by the interval: 0.05 s of CPU time over 5 s prints as 10.00 ms
  // per second.
  std::printf("idle with one empty window over %.0f s: %.2f ms CPU per second, %.1f context switches per second "
              "(all threads)\n",
              kIdleSeconds, 1000.0 * (after.cpu_seconds - before.cpu_seconds) / kIdleSeconds,
              static_cast<double>(after.switches - before.switches) / kIdleSeconds);
  finish(idle);
  return 0;
}
