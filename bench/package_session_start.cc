// Session start with installed packages against a distant registry: ten
// sandboxed packages (three modules each, consented to, one dependency
// each) on a loopback registry that waits 20 ms before every answer. Cold:
// a fresh home, nothing cached or locked. Warm: the cache and the lock of
// the cold start.
//
// Figures: the resolution as the engine's construction drives it (the
// prefetch, then per package the cap, the capped solve and the resolution)
// and the whole session start, from spawning it to its runtime being ready.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/config/home.h"
#include "core/package_plan/lock.h"
#include "core/package_plan/registry_provider.h"
#include "core/runtime/registry.h"
#include "core/session_engine/session_engine_factory.h"
#include "flood_session.h"
#include "support/fake_registry.h"
#include "fixture_files.h"

namespace {

namespace fs = std::filesystem;
using namespace korvel;

// Names the server directory inside a home. fresh_home writes the lock there,
// resolve_as_the_engine_does reads it back and BM_SessionStart starts its session under the same
// name, so the three must agree.
constexpr std::string_view kServer = "bench";
constexpr int kPackages = 10;

// Marked noreturn because callers go on to dereference what they have just checked. The precision
// argument is there because a string_view need not end in a null.
[[noreturn]] void fail(std::string_view what) {
  std::fprintf(stderr, "bench_package_session_start: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

using bench::write_file;

struct Fixture {
  test::FakeRegistry registry;
  std::string lock_text;

  // Publishes pkg0 to pkg9 and the package they share, and builds the lock text naming the ten.
  // Its entries carry a specifier and a consent but no resolved version.
  Fixture() {
    std::string entries;
    for (int i = 0; i < kPackages; ++i) {
      const std::string name = fmt::format("pkg{}", i);
      test::FakeVersion v;
      v.version = "1.2.0";
      v.manifest = {{"version", "1.2.0"}, {"entry", "index.js"}, {"permissions", {{"korvel", {{"session", {"echo"}}}}}}};
      v.modules = {{"index.js", fmt::format("import {{ n }} from \"./lib/n.js\";\nexport const id = \"{}\" + n;\n", name),
                    true, std::nullopt, std::nullopt},
                   {"lib/n.js", "export const n = 1;\n", false, std::nullopt, std::nullopt},
                   {"README.md", fmt::format("# {}\n", name), false, std::nullopt, std::nullopt}};
      v.dependencies = nlohmann::ordered_json::array(
          {{{"owner_nickname", "shared"}, {"name", "util"}, {"range", "^1.0.0"}, {"resolved_version", "1.0.0"}}});
      registry.add_package("bench", name, {v});
      // Consents to echo, the same session permission the manifest above asks for. Doubled braces
      // are fmt's escape for literal ones, and i = 0 gets no leading comma, so the joined entries
      // form a valid JSON array.
      entries += fmt::format(R"({}{{"specifier": "korvel://bench/{}", "consented_permissions": {{"korvel": {{"session": ["echo"]}}}}}})",
                             i == 0 ? "" : ",", name);
    }
    test::FakeVersion util;
    util.version = "1.0.0";
    util.manifest = {{"version", "1.0.0"}};
    util.modules = {{"index.js", "export const util = 1;\n", true, std::nullopt, std::nullopt}};
    registry.add_package("shared", "util", {util});
    lock_text = fmt::format(R"({{"packages": [{}]}})", entries);
    registry.set_delay(std::chrono::milliseconds(20));
  }
};

// Built on first use and shared by both benchmarks. That first use stays untimed: it comes from
// fresh_home while timing is paused, or ahead of the loop in BM_SessionStart.
Fixture& fixture() {
  static Fixture f;
  return f;
}

fs::path fresh_home() {
  // mkdtemp overwrites the six X characters in place, so it needs a writable string.
  std::string tmpl = (fs::temp_directory_path() / "korvel-bench-packages-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) fail("cannot make a temporary home");
  const fs::path dir = tmpl;
  write_file(dir / kServer / "korvel.lock.json", fixture().lock_text);
  return dir;
}

// The provider calls the engine's construction makes, in its order.
void resolve_as_the_engine_does(const fs::path& home) {
  // Backend and cache object are new in each call, so what this function hands from a warming call
  // to the measured one is what lies on disk under home.
  package_plan::RegistryPackageBackend backend(fixture().registry.base_url(), nullptr);
  package_plan::ProviderContext context;
  context.server_dir = home / kServer;
  context.server = std::string(kServer);
  auto lock = package_plan::load_lock(context.server_dir);
  if (!lock) fail(lock.error().full());
  context.lock = *lock;
  context.cache = package_plan::PackageCache(home);
  auto main = backend.provider(std::move(context));
  std::vector<std::string> specifiers;
  for (const auto& entry : lock->packages) specifiers.push_back(entry.specifier);
  // All specifiers go in at once, ahead of the per-package loop. Ten requests made one after
  // another would wait at least 10 x 20 = 200 ms on the registry's delay alone.
  main->prefetch(specifiers);
  main->solve({});
  for (const auto& entry : lock->packages) {
    auto own = main->fresh();
    // Relies on each lock entry having a consent, which Fixture writes for all ten.
    auto capped = own->cap_version(entry.specifier, *entry.consented_permissions);
    if (!std::holds_alternative<package_plan::CappedRequirement>(capped)) fail("a package was not capped");
    own->solve_capped(std::get<package_plan::CappedRequirement>(capped));
    auto spec = script::package::KorvelSpecifier::parse(entry.specifier);
    if (!own->resolve_package(spec->package_key(), std::nullopt)) fail("a package did not resolve");
  }
}

void BM_PackageResolution(benchmark::State& state) {
  const bool warm = state.range(0) != 0;
  std::size_t requests = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path home = fresh_home();
    // This untimed pass fills the home, so the timed call below is the second one over the same
    // directory.
    if (warm) resolve_as_the_engine_does(home);
    // Read after the warming pass to keep its requests out of the difference. The difference is
    // overwritten, not summed, so the counter shows the last iteration.
    const std::size_t before = fixture().registry.server().request_count();
    state.ResumeTiming();
    resolve_as_the_engine_does(home);
    state.PauseTiming();
    requests = fixture().registry.server().request_count() - before;
    std::error_code ec;
    fs::remove_all(home, ec);
    state.ResumeTiming();
  }
  state.counters["requests"] = static_cast<double>(requests);
  state.SetLabel(warm ? "warm" : "cold");
}
BENCHMARK(BM_PackageResolution)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

void wait_ready(bench::FloodSession& session, std::optional<session::ActionSender>& actions) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!actions) {
    if (std::chrono::steady_clock::now() > limit) fail("the session did not get ready");
    session.wait();
    // Empties the queue after each wait. Other events are discarded; the sender taken from
    // RuntimeReady both ends the outer loop and lets the caller shut the runtime down.
    while (auto tagged = session.events().try_receive()) {
      if (const auto* r = tagged->event.get_if<session::SessionEvent::RuntimeReady>()) actions = r->actions;
    }
  }
}

void BM_SessionStart(benchmark::State& state) {
  const bool warm = state.range(0) != 0;
  session_engine::EngineServices services;
  services.backend = std::make_shared<package_plan::RegistryPackageBackend>(fixture().registry.base_url(), nullptr);
  const auto factory = session_engine::make_session_engine_factory(services);
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path dir = fresh_home();
    const config::Home home = config::Home::resolve(dir);
    if (warm) resolve_as_the_engine_does(dir);
    state.ResumeTiming();
    {
      bench::FloodSession session(1, home, std::string(kServer), factory);
      std::optional<session::ActionSender> actions;
      wait_ready(session, actions);
      // Readiness ends the measured span, so shutdown, joining and the session's destruction stay
      // out of it.
      state.PauseTiming();
      (void)session::post_action(*actions, session::RuntimeAction::Shutdown{});
      // Joined before the scope destroys the session and before the home is deleted, so the
      // threads taken here have finished with both.
      for (auto& t : runtime::registry::take_runtime_threads()) t.join();
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    // The next iteration begins by pausing the timer, which has to be running by then.
    state.ResumeTiming();
  }
  state.SetLabel(warm ? "warm" : "cold");
}
BENCHMARK(BM_SessionStart)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
