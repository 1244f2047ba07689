/*
 * Runs TypeScript sources held in memory through generate_declarations and checks the declaration
 * files and diagnostics that come back. The function takes two maps from file name to text, the
 * package and its ambient files, and type errors in them arrive as diagnostics inside a successful
 * result, so the tests check the result first and the diagnostics after it. One test feeds the
 * generated declarations back in as the input of a second run. The last one runs the generator on
 * a thread of its own, because its working folder lasts as long as that thread.
 */
#include "script/dts/declaration_generator.h"

#include <unistd.h>

#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/fs.h"
#include "script/js_runtime/v8_platform.h"

namespace korvel::script::dts {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A file that is missing or cannot be read gives an empty string, so the trouble shows up in the
// caller's expectations on the output and not here.
std::string fixture(std::string_view name) {
  auto text = read_file_if_exists(std::filesystem::path(KORVEL_FIXTURES_DIR) / "packages" / "dts" / name);
  return text && *text ? **text : std::string();
}

std::string joined(const std::vector<std::string>& lines) { return fmt::format("{}", fmt::join(lines, "\n---\n")); }

class DeclarationGenerator : public ::testing::Test {
 protected:
  // The V8 platform has to be up before the first generator runs, so it is set up once ahead of
  // the whole suite.
  static void SetUpTestSuite() { script::js_runtime::ensure_v8_platform(); }
};

TEST_F(DeclarationGenerator, EmitsAFixturePackageThatTypeChecksAgainstItsDeclarations) {
  const FileTexts package = {{"index.ts", fixture("index.ts")},
                             {"lib/util.ts", fixture("lib/util.ts")},
                             {"defaults.json", fixture("defaults.json")},
                             {"panel.tsx", fixture("panel.tsx")}};
  const FileTexts ambient = {{"widgets.d.ts", fixture("widgets.d.ts")}};
  auto out = generate_declarations(package, ambient);
  ASSERT_TRUE(out) << out.error().full();
  EXPECT_THAT(out->diagnostics, IsEmpty()) << joined(out->diagnostics);
  std::vector<std::string> names;
  for (const auto& [name, _] : out->files) names.push_back(name);
  // The JSON file and the ambient widgets.d.ts take part in type checking but get no declaration
  // file of their own.
  EXPECT_EQ(names, (std::vector<std::string>{"index.d.ts", "lib/util.d.ts", "panel.d.ts"}));
  EXPECT_THAT(out->files["index.d.ts"], HasSubstr("export declare function fill(g: Gauge, value: number): number;"));
  EXPECT_THAT(out->files["index.d.ts"], HasSubstr("/** A gauge shown in the prompt bar. */"));
  EXPECT_THAT(out->files["lib/util.d.ts"], HasSubstr("export type Range = {"));

  // The declarations alone, without the sources, serve a consumer that the
  // same compiler checks: correct use passes, misuse is caught.
  FileTexts typings = {{"index.d.ts", out->files["index.d.ts"]}, {"lib/util.d.ts", out->files["lib/util.d.ts"]}};
  typings["consumer.ts"] =
      "import { Bars, fill, type Gauge } from \"./index\";\n"
      "const g: Gauge = { name: \"hp\", range: { min: 0, max: 10 } };\n"
      "export const share: number = fill(g, 5);\n"
      "export const count: number = new Bars().add(g).add(g).count;\n";
  auto good = generate_declarations(typings, {});
  ASSERT_TRUE(good) << good.error().full();
  EXPECT_THAT(good->diagnostics, IsEmpty()) << joined(good->diagnostics);
  EXPECT_THAT(good->files["consumer.d.ts"], HasSubstr("export declare const share: number;"));

  // Replaces the consumer and keeps the typings: a string now stands where fill() declares a
  // Gauge.
  typings["consumer.ts"] = "import { fill } from \"./index\";\nexport const bad = fill(\"hp\", 5);\n";
  auto bad = generate_declarations(typings, {});
  ASSERT_TRUE(bad) << bad.error().full();
  EXPECT_THAT(joined(bad->diagnostics), HasSubstr("is not assignable to parameter of type 'Gauge'"));
}

TEST_F(DeclarationGenerator, LaterMapWinsAndTypeErrorsComeBackAsDiagnostics) {
  auto replaced = generate_declarations({{"a.ts", "export const a: number = \"x\";\n"}}, {{"a.ts", "export const a = 1;\n"}});
  ASSERT_TRUE(replaced) << replaced.error().full();
  // The same name is in both maps. Had the first text won, there would be a type error here and
  // the declared type would be number.
  EXPECT_THAT(replaced->diagnostics, IsEmpty()) << joined(replaced->diagnostics);
  EXPECT_EQ(replaced->files["a.d.ts"], "export declare const a = 1;\n");

  auto typed_wrong = generate_declarations({{"a.ts", "export const a: number = \"x\";\n"}}, {});
  ASSERT_TRUE(typed_wrong) << typed_wrong.error().full();
  EXPECT_THAT(joined(typed_wrong->diagnostics), HasSubstr("Type 'string' is not assignable to type 'number'"));
  // A type error does not hold back the output: the declaration is still written, from the
  // annotation.
  EXPECT_EQ(typed_wrong->files["a.d.ts"], "export declare const a: number;\n");

  // A source named like a library file takes its place.
  auto lib = generate_declarations(
      {{"lib.dom.d.ts", "declare const korvelMarker: 42;\n"}, {"m.ts", "export const m = korvelMarker;\n"}}, {});
  ASSERT_TRUE(lib) << lib.error().full();
  // The type 42 can only come from korvelMarker, which m.ts uses without an import, so the
  // replaced library file must have been loaded.
  EXPECT_EQ(lib->files["m.d.ts"], "export declare const m: 42;\n");
}

// The working folder is private to its generator and goes with it: a
// generator's thread leaves nothing behind under the temporary directory.
TEST_F(DeclarationGenerator, LeavesNoWorkingFolderBehind) {
  const auto tmp = std::filesystem::temp_directory_path();
  const std::string prefix = fmt::format("korvel-dts-{}", ::getpid());
  const auto ours = [&] {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(tmp)) {
      const std::string name = entry.path().filename().string();
      // The dash ends the process id; without it, process 123 would also count the folders of
      // process 1234.
      if (name.starts_with(prefix + "-")) found.push_back(name);
    }
    return found;
  };
  // Generators used earlier on other threads of this process may still have their folders, so the
  // end state is compared with this list and not with an empty one.
  const auto before = ours();
  Result<GeneratedDeclarations> out = make_error("not run");
  std::filesystem::perms mode = std::filesystem::perms::unknown;
  std::thread worker([&] {
    out = generate_declarations({{"a.ts", "export const a = 1;\n"}}, {});
    // Looks from inside the worker, since the folder is gone once the thread has ended.
    for (const auto& name : ours()) {
      if (std::find(before.begin(), before.end(), name) == before.end()) {
        mode = std::filesystem::status(tmp / name).permissions();
      }
    }
  });
  // Besides ending the generator, the join makes the worker's writes to `out` and `mode` visible
  // to this thread.
  worker.join();
  ASSERT_TRUE(out) << out.error().full();
  // Also fails when no new folder was seen, because `mode` then still holds `unknown`.
  EXPECT_EQ(mode, std::filesystem::perms::owner_all);
  EXPECT_EQ(ours(), before);
  EXPECT_FALSE(std::filesystem::exists(tmp / prefix));  // the old predictable name is not used
}

}  // namespace
}  // namespace korvel::script::dts
