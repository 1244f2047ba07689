// 10^6 colour texts read by the CSS colour reader, in the mix a map's rooms,
// exits, labels and shapes carry: hex forms, names, rgb()/rgba(), hsl(),
// the empty text and a few that give no colour.
#include <benchmark/benchmark.h>

#include <array>
#include <string_view>

#include "cloud/map/color/css_color.h"

namespace {

constexpr std::array<std::string_view, 16> kTexts{
    "#aa3300",          "#fff",        "forestgreen",         "rgb(40, 60, 200)",  "hsl(30, 80%, 40%)",
    "",                 "White",       "rgba(0, 0, 0, 0.5)",  "#1e90ff80",         "  lightslategray ",
    "cmyk(0, 1, 1, 0)", "not a colour", "rgb(100%, 50%, 0%)", "hwb(120, 0.2, 0.3)", "#12345",
    "lab(53.24, 80.09, 67.2)",
};

void BM_ParseMillionCssColors(benchmark::State& state) {
  std::size_t parsed = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < 1'000'000; ++i) {
      const auto colour = korvel::map::color::parse_css_color(kTexts[i % kTexts.size()]);
      parsed += colour.has_value();
      benchmark::DoNotOptimize(colour);
    }
  }
  benchmark::DoNotOptimize(parsed);
}
BENCHMARK(BM_ParseMillionCssColors)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
