// Planning a server's isolates with 200 installed packages whose 2,000
// module bodies sit in the package cache: reading the lock twice, every
// cached record, the entry and declaration bodies (each checked against its
// SHA-256), and refreshing the editor mirror. Warm means the mirror is up to
// date, as at every session start after the first. Target: under 20 ms.
//
// The cache keeps the blob layout its records have always used: the folder
// pieces come from the hash text as recorded, so with "sha256-" hashes every
// blob lies in blobs/sh/a2/ (one folder of 2,000 files here).

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/sha256.h"
#include "core/package_plan/isolate_plan.h"
#include "core/package_plan/package_cache.h"

namespace {

namespace fs = std::filesystem;
using korvel::package_plan::build_isolate_plan;
using korvel::package_plan::CachedResolution;
using korvel::package_plan::PackageCache;
using korvel::package_plan::PlanRequest;

constexpr int kPackages = 200;
constexpr int kModulesPerPackage = 10;

struct Fixture {
  fs::path home;

  Fixture() {
    std::string tmpl = (fs::temp_directory_path() / "korvel-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    home = tmpl;
    const PackageCache cache(home);
    std::string lock = R"({"packages": [)";
    for (int p = 0; p < kPackages; ++p) {
      const std::string name = fmt::format("pkg{:03}", p);
      CachedResolution record;
      record.version = "1.0.0";
      record.integrity = "sha256-0";
      record.manifest.version = "1.0.0";
      for (int m = 0; m < kModulesPerPackage; ++m) {
        const std::string subpath = m == 0 ? "index.ts" : m == 1 ? "types.d.ts" : fmt::format("lib/mod{}.ts", m);
        std::string body = fmt::format("// {} {}\n", name, subpath);
        for (int line = 0; line < 40; ++line) body += fmt::format("export const value{} = {};\n", line, line * p);
        const std::string hash = "sha256-" + korvel::sha256_hex(body);
        if (!cache.write_blob(hash, body)) std::abort();
        record.modules.push_back({subpath, hash});
      }
      if (!cache.write_meta({"acme", name}, record)) std::abort();
      lock += fmt::format(R"({}{{"specifier": "korvel://acme/{}", "last_resolved_version": "1.0.0"}})",
                          p == 0 ? "" : ",", name);
    }
    lock += "]}";
    fs::create_directories(home / "mud" / "modules");
    std::ofstream(home / "mud" / "korvel.lock.json") << lock;
    for (int i = 0; i < 20; ++i) std::ofstream(home / "mud" / "modules" / fmt::format("script{}.ts", i)) << "";
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(home, ec);
  }
};

void BM_PlanWarm(benchmark::State& state) {
  static Fixture fixture;
  const PlanRequest request{fixture.home, "mud", std::nullopt};
  auto first = build_isolate_plan(request);  // writes the mirror
  if (first.package_types.size() != kPackages) state.SkipWithError("plan lost packages");
  for (auto _ : state) {
    auto plan = build_isolate_plan(request);
    benchmark::DoNotOptimize(plan);
  }
}
BENCHMARK(BM_PlanWarm)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
