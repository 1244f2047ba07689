// A package manifest with every field (parameters of each kind, nested
// fields, every permission list and all capability flags) read from its
// file text and written back compactly, as the package provider does for
// each registry answer it caches.

#include <string>

#include <benchmark/benchmark.h>

#include "base/json/json_strict.h"
#include "script/package/manifest.h"

namespace {

// Times a full round trip: the text is parsed into a PackageManifest, turned into JSON and dumped
// to a string that is handed to the benchmark library, so the work cannot be dropped. The raw
// literal ends at the first closing parenthesis directly followed by a double quote, so text added
// here must not contain that pair.
constexpr std::string_view kManifest = R"({
  "version": "1.4.0-beta.2+build.7",
  "description": "Prompt bars, vitals and a map helper",
  "entry": "src/main.ts",
  "min_korvel_version": "0.4.0",
  "dependencies": ["korvel://guild/bars@^1.2", "korvel://guild/util", "korvel://guild/fmt@~0.3"],
  "requires": ["korvel://guild/mapper@~2"],
  "hosts": ["mud.example", "mud.example:4000"],
  "params": [
    {"key": "token", "label": "Access token", "secret": true, "required": true, "type": "string"},
    {"key": "mode", "type": "dropdown", "default": "a", "options": [{"value": "a", "label": "Alpha"}, {"value": "b"}]},
    {"key": "limit", "type": "number", "default": 3.5},
    {"key": "on", "type": "bool", "default": false},
    {"key": "tags", "type": "list", "fields": [{"key": "tag"}]},
    {"key": "rows", "type": "table", "fields": [{"key": "name"}, {"key": "n", "type": "number"}]}
  ],
  "permissions": {
    "net": ["api.example:443"], "read": ["$DATA/maps"], "write": ["$DATA"], "env": ["HOME"],
    "import": "registries",
    "korvel": {"automations": ["aliases", "triggers"], "session": ["send", "send-direct", "echo", "reach-others"],
               "mapper": ["write"], "display": ["change"], "widgets": ["create"], "interop": ["read", "write"],
               "events": ["subscribe", "emit"], "panes": ["create"], "gmcp": ["send"]}
  },
  "importable": false
})";

void BM_ManifestReadWrite(benchmark::State& state) {
  for (auto _ : state) {
    auto manifest = korvel::script::package::PackageManifest::parse(kManifest);
    // A rejected manifest has no value to dereference below.
    if (!manifest) {
      // SkipWithError marks the run as failed but does not leave a range-based loop, so the return
      // has to follow it.
      state.SkipWithError(manifest.error().message().c_str());
      return;
    }
    // Dumped inside the loop, so building and freeing both the JSON tree and the string count
    // towards the figure.
    std::string written = korvel::dump_json(korvel::script::package::manifest_to_json(*manifest));
    benchmark::DoNotOptimize(written);
  }
}
BENCHMARK(BM_ManifestReadWrite)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
