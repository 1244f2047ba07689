// Interop handle work on a 2,000-line TypeScript package module that
// declares handles throughout: the name injection the transpiler runs on
// every module, the extraction the loader and typings run on entry modules,
// and the transpile itself for comparison, all in the warm tooling isolate.

#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "script/js_runtime/v8_platform.h"
#include "script/modules/package_text.h"
#include "script/modules/typescript_transpiler.h"

namespace {

using korvel::script::modules::TypeScriptTranspiler;

// 100 blocks of 20 lines, each with two unnamed handles and ordinary code.
std::string big_module() {
  std::string text =
      "import { createState, createEvent, createProcedure, createDerived } from \"korvel:core\";\n";
  for (int i = 0; i < 100; ++i) {
    text += fmt::format(
        "export interface Stats{0} {{\n"
        "  hp: number;\n"
        "  mana?: number;\n"
        "}}\n"
        "/** Vitals of block {0}. */\n"
        "export const vitals{0} = createState<Stats{0}>();\n"
        "export const hit{0} = createEvent<number>();\n"
        "export const low{0} = createDerived(vitals{0}, (v) => v.hp < {0});\n"
        "export const heal{0} = createProcedure(async (n: number) => n * {0});\n"
        "export class Tracker{0} {{\n"
        "  private readonly seen = new Map<string, Stats{0}>();\n"
        "  track(key: string, value: Stats{0}): number {{\n"
        "    this.seen.set(key, value);\n"
        "    return value.hp;\n"
        "  }}\n"
        "}}\n"
        "export function poll{0}(lines: string[]): number {{\n"
        "  for (const line of lines) {{ if (/hp/.test(line)) return {0}; }}\n"
        "  return lines.length;\n"
        "}}\n",
        i);
  }
  return text;
}

TypeScriptTranspiler& warm_parser() {
  korvel::script::js_runtime::ensure_v8_platform();
  static TypeScriptTranspiler parser;
  if (!parser.warm_up()) std::abort();
  return parser;
}

void BM_InjectHandleNames2000Lines(benchmark::State& state) {
  auto& parser = warm_parser();
  const std::string text = big_module();
  for (auto _ : state) {
    auto out = korvel::script::modules::inject_inferred_handle_names(parser, "file:///m/big.ts", text);
    if (!out) state.SkipWithError("nothing injected");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_InjectHandleNames2000Lines)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ExtractHandles2000Lines(benchmark::State& state) {
  auto& parser = warm_parser();
  const std::string text = big_module();
  std::size_t handles = 0;
  for (auto _ : state) {
    auto out = korvel::script::modules::extract_interop_handles(parser, "file:///m/big.ts", text);
    if (!out) state.SkipWithError(out.error().message().c_str());
    handles = out ? out->handles.size() : 0;
    benchmark::DoNotOptimize(out);
  }
  state.counters["handles"] = static_cast<double>(handles);
}
BENCHMARK(BM_ExtractHandles2000Lines)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Injection and transpile together, as every package module is loaded.
void BM_TranspileWithInjection2000Lines(benchmark::State& state) {
  auto& parser = warm_parser();
  const std::string text = big_module();
  for (auto _ : state) {
    auto out = parser.transpile("file:///m/big.ts", text);
    if (!out) state.SkipWithError(out.error().message().c_str());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_TranspileWithInjection2000Lines)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
