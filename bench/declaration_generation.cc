// Declarations of a package of 10 TypeScript modules (types, classes,
// generics, cross-module imports), as publishing makes them: the first call
// on a worker thread starts the compiler's runtime and parses the library
// files, which is what every call cost when nothing was kept; a second call
// on the same thread reuses that warmed runtime.

#include <chrono>
#include <cstdio>
#include <thread>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "script/dts/declaration_generator.h"
#include "script/js_runtime/v8_platform.h"

namespace {

using korvel::script::dts::FileTexts;

FileTexts ten_modules() {
  FileTexts files;
  for (int i = 0; i < 10; ++i) {
    std::string text = i > 0 ? fmt::format("import {{ type Stats{0}, Tracker{0} }} from \"./mod{0}.ts\";\n", i - 1) : "";
    for (int j = 0; j < 8; ++j) {
      text += fmt::format(
          "export interface Stats{0}_{1} {{ hp: number; mana?: number; tags: ReadonlyArray<string> }}\n"
          "export enum Mode{0}_{1} {{ Idle, Fight, Flee }}\n"
          "export class Tracker{0}_{1}<T extends Stats{0}_{1}> {{\n"
          "  private readonly seen = new Map<string, T>();\n"
          "  constructor(public name: string, private limit = {1}) {{}}\n"
          "  track(key: string, value: T): Mode{0}_{1} {{\n"
          "    this.seen.set(key, value);\n"
          "    return value.hp < this.limit ? Mode{0}_{1}.Flee : Mode{0}_{1}.Fight;\n"
          "  }}\n"
          "}}\n"
          "export async function poll{0}_{1}(lines: string[]): Promise<number> {{ return lines.length; }}\n",
          i, j);
    }
    text += fmt::format("export type Stats{0} = Stats{0}_0;\nexport class Tracker{0} extends Tracker{0}_0<Stats{0}_0> {{}}\n", i);
    files[fmt::format("mod{}.ts", i)] = std::move(text);
  }
  return files;
}

double millis_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration is one fresh worker thread making two calls.
void BM_DeclarationGeneration10Modules(benchmark::State& state) {
  korvel::script::js_runtime::ensure_v8_platform();
  const FileTexts package = ten_modules();
  double first = 0, second = 0;
  std::size_t files = 0;
  for (auto _ : state) {
    std::thread worker([&] {
      auto start = std::chrono::steady_clock::now();
      auto a = korvel::script::dts::generate_declarations(package, {});
      first += millis_since(start);
      start = std::chrono::steady_clock::now();
      auto b = korvel::script::dts::generate_declarations(package, {});
      second += millis_since(start);
      if (!a || !b) std::fprintf(stderr, "generation failed\n");
      files = b ? b->files.size() : 0;
    });
    worker.join();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["first_call_ms"] = first / n;
  state.counters["second_call_ms"] = second / n;
  state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_DeclarationGeneration10Modules)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
