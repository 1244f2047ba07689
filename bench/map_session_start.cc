// A session's start over its maps as the program opens it: the session's
// tier stack (session memory, the server's local files, the disk-cached
// cloud tier over a service it is signed out of), the first load run on the
// map's own thread beside the sync engine's first pass, and the few seconds
// after it while the passes that load woke run. 100 areas of 1,000 rooms
// (about 200 MB of pretty JSON) written as the local store writes them.
//
// Figures: the load's time as the session reports it; the bytes the process
// read from files from the start until the sync engine has been idle for a
// second after its last pass (read_mb, against folder_mb); how many times
// the most-opened area file was opened for reading; the resident peak above
// what the process held before, over all that time (peak_mb), and what it
// still held at the end (end_mb).
#include <benchmark/benchmark.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <thread>

#include "cloud/api/credential_source.h"
#include "cloud/backends/local_backend.h"
#include "cloud/map/map_json.h"
#include "cloud/mapper/generated_atlas.h"
#include "fixture_files.h"
#include "ui/sessions/session_map.h"

namespace {

using namespace korvel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const bench::TempHome g_home("map-session-start");

const fs::path& bench_home() { return g_home.path(); }

std::size_t status_field(std::string_view field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field)) return std::stoull(line.substr(field.size())) * 1024;
  }
  return 0;
}

// What the process read through read(2) and its kin so far.
std::size_t bytes_read() {
  std::ifstream io("/proc/self/io");
  for (std::string line; std::getline(io, line);) {
    if (line.starts_with("rchar:")) return std::stoull(line.substr(6));
  }
  return 0;
}

// Counts how often each file of a folder is opened.
class OpenCounter {
 public:
  explicit OpenCounter(const fs::path& dir) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    ::inotify_add_watch(fd_, dir.c_str(), IN_OPEN);
  }
  ~OpenCounter() { ::close(fd_); }
  void drain() {
    alignas(inotify_event) char buf[1 << 16];
    for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;) {
      for (char* at = buf; at < buf + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(at);
        if (e->len > 0) ++opens_[e->name];
        at += sizeof(inotify_event) + e->len;
      }
    }
  }
  int most() const {
    int m = 0;
    for (const auto& [name, n] : opens_) m = std::max(m, n);
    return m;
  }

 private:
  int fd_;
  std::map<std::string, int> opens_;
};

void BM_SessionStart100kRooms(benchmark::State& state) {
  const fs::path root = bench_home() / "harbour" / "local";
  test::GeneratedAtlasOptions options;
  options.areas = 100;
  options.area.seed = 300;
  options.area.columns = 40;
  options.area.rows = 25;
  options.area.levels = 1;
  std::size_t folder = 0;
  for (const map::AreaWithDetails& area : test::generated_area_documents(options)) {
    const std::string text = *map::write_json(area, map::JsonLayout::Pretty);
    folder += text.size();
    bench::write_file(backends::LocalBackend::area_path(root, area.area.id), text);
  }
  const cloud::api::CredentialSource signed_out;
  double load_ms = 0;
  double read_mb = 0;
  double peak_mb = 0;
  double end_mb = 0;
  int opens = 0;
  std::size_t areas = 0;
  for (auto _ : state) {
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::size_t before = status_field("VmRSS:");
    const std::size_t read_before = bytes_read();
    OpenCounter counter(root / "areas");
    const auto began = Clock::now();
    auto session =
        ui::sessions::build_session_mapper(bench_home() / "cache", root, "http://127.0.0.1:9", signed_out);
    std::promise<runtime::MapLoadOutcome> done;
    ui::sessions::map_loader(session)([&](runtime::MapLoadOutcome loaded) { done.set_value(std::move(loaded)); });
    runtime::MapLoadOutcome loaded = done.get_future().get();
    load_ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
    if (!loaded) {
      state.SkipWithError("the load failed");
      return;
    }
    areas = loaded->areas.size();
    // The passes the start woke: done once the engine has been idle, with
    // nothing read, for a second.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    std::size_t last_read = bytes_read();
    auto quiet_since = Clock::now();
    while (Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const std::size_t now_read = bytes_read();
      const mapper::SyncStatusPtr status = session->mapper().sync_status();
      // Its own reads of /proc count a few hundred bytes each time.
      if (now_read - last_read > 64 * 1024 || status->state == mapper::SyncState::Syncing) {
        last_read = now_read;
        quiet_since = Clock::now();
      } else if (Clock::now() - quiet_since > std::chrono::seconds(1)) {
        break;
      }
    }
    counter.drain();
    opens = counter.most();
    read_mb = static_cast<double>(bytes_read() - read_before) / 1048576.0;
    peak_mb = static_cast<double>(status_field("VmHWM:") - before) / 1048576.0;
    end_mb = static_cast<double>(status_field("VmRSS:") - before) / 1048576.0;
    session.reset();
  }
  state.counters["areas"] = static_cast<double>(areas);
  state.counters["folder_mb"] = static_cast<double>(folder) / 1048576.0;
  state.counters["load_ms"] = load_ms;
  state.counters["read_mb"] = read_mb;
  state.counters["opens_per_file"] = opens;
  state.counters["peak_mb"] = peak_mb;
  state.counters["end_mb"] = end_mb;
}
BENCHMARK(BM_SessionStart100kRooms)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
