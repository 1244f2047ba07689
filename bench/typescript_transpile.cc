// Transpiling TypeScript the way a session's loader does: a 2,000-line
// module (interfaces, generics, enums, classes, async code and JSX, as a
// script package's largest module might be) through the shared tooling
// isolate, and the tooling isolate's start-up cold and with the code cache.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "script/js_runtime/v8_platform.h"
#include "script/modules/typescript_transpiler.h"

namespace {

namespace fs = std::filesystem;
using korvel::script::modules::TypeScriptTranspiler;

// About 2,000 lines: 100 blocks of 20.
std::string big_module() {
  std::string text = "import { createTrigger, echo } from \"korvel:core\";\n"
                     "import { Column, Text } from \"korvel:widgets\";\n";
  // Each block puts its number into every exported name, so the 100 copies declare no name twice.
  // Doubled braces are fmt's escape for a single one, and "\\\\d" reaches the TypeScript source as
  // "\\d", which its string literal turns into the regex \d.
  for (int i = 0; i < 100; ++i) {
    text += fmt::format(
        "export interface Stats{0} {{\n"
        "  hp: number;\n"
        "  mana?: number;\n"
        "  tags: ReadonlyArray<string>;\n"
        "}}\n"
        "export enum Mode{0} {{ Idle, Fight = {0}, Flee }}\n"
        "export class Tracker{0}<T extends Stats{0}> {{\n"
        "  private readonly seen = new Map<string, T>();\n"
        "  constructor(public name: string, private limit: number = {0}) {{}}\n"
        "  track(key: string, value: T): Mode{0} {{\n"
        "    this.seen.set(key, value);\n"
        "    return value.hp < this.limit ? Mode{0}.Flee : Mode{0}.Fight;\n"
        "  }}\n"
        "}}\n"
        "export async function poll{0}(t: Tracker{0}<Stats{0}>, lines: string[]): Promise<number> {{\n"
        "  for (const line of lines) {{ const m = /hp (\\d+)/.exec(line); if (m) t.track(line, {{ hp: +m[1], tags: [] }}); }}\n"
        "  return lines.length satisfies number;\n"
        "}}\n"
        "export const view{0} = (s: Stats{0}) => <Column><Text value={{`hp ${{s.hp}}`}}/></Column>;\n"
        "createTrigger(\"^You have (\\\\d+) hp\", (m: RegExpMatchArray) => echo(`block {0}: ${{m[1]}}`));\n",
        i);
  }
  return text;
}

fs::path temp_dir() {
  // mkdtemp writes the chosen name over the X characters, so it needs this writable string and not
  // a temporary. The caller removes the directory.
  std::string tmpl = (fs::temp_directory_path() / "korvel-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
  return tmpl;
}

void BM_Transpile2000Lines(benchmark::State& state) {
  korvel::script::js_runtime::ensure_v8_platform();
  // The benchmark library may call this function several times while it settles on an iteration
  // count. Being static, the transpiler is constructed once and its isolate is reused. The V8
  // platform has to be up first, hence the call above.
  static TypeScriptTranspiler transpiler;
  const std::string text = big_module();
  // Starts the isolate before timing; BM_ToolingIsolateStart measures that cost separately.
  if (!transpiler.warm_up()) std::abort();
  std::size_t out_bytes = 0;
  for (auto _ : state) {
    // The module contains JSX, which TypeScript accepts under a .tsx name but not under .ts.
    auto out = transpiler.transpile("file:///home/u/mods/big.tsx", text);
    if (!out) state.SkipWithError(out.error().message().c_str());
    out_bytes = out ? out->code.size() : 0;
    benchmark::DoNotOptimize(out);
  }
  // Counts newlines: two imports and 100 blocks of 20 lines make 2,002.
  state.counters["lines"] = static_cast<double>(std::count(text.begin(), text.end(), '\n'));
  state.counters["out_bytes"] = static_cast<double>(out_bytes);
}
BENCHMARK(BM_Transpile2000Lines)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// A fresh tooling isolate up to its first small transpile.
void BM_ToolingIsolateStart(benchmark::State& state) {
  korvel::script::js_runtime::ensure_v8_platform();
  const bool with_cache = state.range(0) != 0;
  const fs::path dir = temp_dir();
  // This first transpiler is warmed up on the directory and destroyed before timing, so the timed
  // ones find its cache there. The cold case passes an empty path instead.
  if (with_cache) {
    TypeScriptTranspiler writer(dir);
    if (!writer.warm_up()) std::abort();
  }
  bool cache_used = false;
  for (auto _ : state) {
    // Construction, start-up, the small transpile and destruction all fall inside the iteration,
    // since a new object is made each time.
    TypeScriptTranspiler transpiler(with_cache ? dir : fs::path());
    auto out = transpiler.transpile("file:///x.ts", "export const x: number = 1;\n");
    if (!out) state.SkipWithError(out.error().message().c_str());
    cache_used = transpiler.used_code_cache();
  }
  // Shows whether the last start really used the cache. A 0 in the row for argument 1 would mean
  // that its times are those of a cold start.
  state.counters["code_cache"] = cache_used ? 1 : 0;
  fs::remove_all(dir);
}
// Argument 0 is the cold start and 1 the cached one. The count is fixed at five.
BENCHMARK(BM_ToolingIsolateStart)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
