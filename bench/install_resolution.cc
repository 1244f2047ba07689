// Resolving a package for installation on a server with 50 installed
// registry packages, against the loopback registry answering each request
// after 5 ms, as a distant registry would. The package requires two others,
// one of which requires a third; every installed package requires one of
// them too, so the closure is checked against all 50. Target: 150 ms wall.
// The counter "requests" is what one resolution asks of the registry.

#include <benchmark/benchmark.h>

#include <chrono>
#include <exception>
#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cloud/registry/package_api_client.h"
#include "core/package_plan/install_closure.h"
#include "core/package_plan/install_resolution.h"
#include "core/package_plan/lock.h"
#include "core/package_plan/version_floor.h"
#include "support/fake_registry.h"

namespace {

using namespace korvel;
using OJson = nlohmann::ordered_json;

// `requires_list` goes into the manifest and `deps` into the separate dependencies field, and
// nothing here makes the two agree: pat/pack requires lib/net and lib/util in its manifest but
// lists only lib/util among its dependencies. Both default to an empty array, which gives a leaf
// package.
test::FakeVersion release(std::string v, OJson requires_list = OJson::array(), OJson deps = OJson::array()) {
  test::FakeVersion out;
  out.version = v;
  out.modules = {{"index.js", "export {};\n", true, std::nullopt, std::nullopt}};
  out.manifest = OJson{{"version", v}, {"requires", requires_list}, {"permissions", {{"net", {"api.example.org"}}}}};
  out.dependencies = std::move(deps);
  return out;
}

void BM_InstallResolutionWithFiftyInstalled(benchmark::State& state) {
  test::FakeRegistry registry;
  // Three versions, so that the ranges have to choose: 2.0.0 meets ">=1.1" but not "^1", 1.0.0
  // meets "^1" but not ">=1.1", and only 1.2.0 meets both.
  registry.add_package("lib", "core", {release("1.0.0"), release("1.2.0"), release("2.0.0")});
  registry.add_package("lib", "net", {release("1.0.0", OJson::array({"korvel://lib/core@^1"}))});
  registry.add_package("lib", "util", {release("0.3.0", OJson::array(),
                                               OJson::array({{{"owner_nickname", "lib"},
                                                              {"name", "core"},
                                                              {"range", "^1"},
                                                              {"resolved_version", "1.2.0"}}}))});
  registry.add_package("pat", "pack",
                       {release("3.1.0", OJson::array({"korvel://lib/net@^1", "korvel://lib/util"}),
                                OJson::array({{{"owner_nickname", "lib"},
                                               {"name", "util"},
                                               {"range", "^0.3"},
                                               {"resolved_version", "0.3.0"}}}))});
  std::vector<package_plan::LockedPackage> lock;
  for (int i = 0; i < 50; ++i) {
    const std::string name = fmt::format("installed-{}", i);
    // Odd numbers require lib/core and even ones lib/net, 25 packages each.
    registry.add_package("many", name, {release("1.0.0", OJson::array({i % 2 ? "korvel://lib/core@>=1.1" : "korvel://lib/net"}))});
    package_plan::LockedPackage entry;
    entry.specifier = "korvel://many/" + name;
    entry.last_resolved_version = "1.0.0";
    lock.push_back(std::move(entry));
  }
  // At 5 ms a request, 30 requests one after another already take the whole 150 ms, and one for
  // each of the 50 installed packages would take 250 ms.
  registry.set_delay(std::chrono::milliseconds(5));
  cloud::registry::PackageApiClient client(registry.base_url(), cloud::api::CredentialSource{});

  std::size_t before = 0;
  for (auto _ : state) {
    // Read anew in each pass, so the counter set after the loop covers the last pass alone, not
    // the sum of all five.
    before = registry.server().requests().size();
    // A context whose run() has ended for lack of work must be restarted before it runs again, so
    // each pass gets its own.
    boost::asio::io_context io;
    std::optional<cloud::api::CloudResult<package_plan::InstallResolution>> out;
    boost::asio::co_spawn(io,
                          package_plan::resolve_install_closure(package_plan::install_registry(client), "pat", "pack",
                                                                lock, package_plan::running_korvel_release()),
                          [&](std::exception_ptr, cloud::api::CloudResult<package_plan::InstallResolution> r) {
                            out = std::move(r);
                          });
    // Blocks until the coroutine and its handler are done, so `out` is written before the check
    // below reads it.
    io.run();
    // The order matters: no result, then a failed one, and only then the count. The three are
    // lib/net, lib/util and lib/core.
    if (!out || !*out || (*out)->required.size() != 3) state.SkipWithError("resolution failed");
  }
  state.counters["requests"] = static_cast<double>(registry.server().requests().size() - before);
}
// Wall time, because waiting for the delayed answers uses hardly any processor time.
BENCHMARK(BM_InstallResolutionWithFiftyInstalled)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
