// The editor workspace written into a server folder: what is regenerated,
// what is created once and then left to the user, the carried Node types
// behind their stamp, and the real compiler checking a user module against
// the written typings.

#include "core/script_typings/editor_workspace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "base/fs.h"
#include "core/ops/korvel_ops.h"
#include "core/widgets/widgets_extension.h"
#include "support/temp_home.h"

namespace korvel::script_typings {
namespace {

namespace fs = std::filesystem;
using script::package::InteropHandle;
using script::package::InteropKind;
using test::read_text_file;
using test::write_text_file;

class EditorWorkspace : public test::TempHome {
 protected:
  fs::path dir() const { return home() / "server"; }
  fs::path dot() const { return dir() / ".korvel"; }

  // Every file below the server folder with its modification time.
  std::map<std::string, fs::file_time_type> times() const {
    std::map<std::string, fs::file_time_type> out;
    for (const auto& e : fs::recursive_directory_iterator(dir())) {
      if (e.is_regular_file()) out[fs::relative(e.path(), dir()).string()] = e.last_write_time();
    }
    return out;
  }
};

TEST_F(EditorWorkspace, FirstStartWritesTheWholeWorkspace) {
  ASSERT_TRUE(ensure_script_tsconfig_in(dir(), {}));
  EXPECT_EQ(read_text_file(dot() / "types/korvel-core.d.ts"), ops::korvel_core_declarations());
  EXPECT_EQ(read_text_file(dot() / "types/korvel-widgets.d.ts"), widgets::widgets_declarations());
  EXPECT_EQ(read_text_file(dot() / "types/korvel-params.d.ts"), params_declarations());
  EXPECT_EQ(read_text_file(dot() / "types/korvel-mapper.d.ts"), ops::korvel_mapper_declarations());
  EXPECT_EQ(read_text_file(dot() / "types/korvel-globals.d.ts"), globals_declarations());
  // The fetch types the Node types import, where their import finds them.
  EXPECT_TRUE(fs::is_regular_file(dot() / "node-types/node_modules/undici-types/index.d.ts"));
  EXPECT_EQ(read_text_file(dot() / "types/installed-events.d.ts"), installed_events_barrel({}));
  EXPECT_EQ(read_text_file(dot() / "types/interop-handles.d.ts"), interop_handles_dts({}));
  EXPECT_TRUE(read_text_file(dot() / "README.md").starts_with("This folder is generated and managed by korvel."));
  EXPECT_EQ(read_text_file(dot() / kRuntimeTypesStampFile), runtime_types_stamp());
  EXPECT_TRUE(fs::is_regular_file(dot() / "node-types/@types/node/index.d.ts"));
  EXPECT_TRUE(fs::is_regular_file(dot() / "node-types/@types/node/fs/promises.d.ts"));
  EXPECT_NE(read_text_file(dir() / "tsconfig.json").find("\"extends\": \"./.korvel/tsconfig.base.json\""),
            std::string::npos);
  EXPECT_NE(read_text_file(dir() / ".vscode/settings.json").find("autoImportFileExcludePatterns"), std::string::npos);
  EXPECT_EQ(read_text_file(dir() / "modules/tsconfig.json"), "{ \"extends\": \"../tsconfig.json\" }\n");
}

TEST_F(EditorWorkspace, SecondStartWritesNothing) {
  const std::vector<InstalledPackageTypes> packages = {{"tools", "prompt", "index.d.ts", {}, false}};
  ASSERT_TRUE(ensure_script_tsconfig_in(dir(), packages));
  const auto before = times();
  ASSERT_TRUE(ensure_script_tsconfig_in(dir(), packages));
  EXPECT_EQ(times(), before);
}

TEST_F(EditorWorkspace, ProjectFilesBelongToTheUserGeneratedOnesAreRestored) {
  ASSERT_TRUE(ensure_script_tsconfig_in(dir(), {}));
  const fs::path user_files[] = {dir() / "tsconfig.json", dir() / ".vscode/settings.json",
                                 dir() / "modules/tsconfig.json"};
  for (const auto& p : user_files) write_text_file(p, "{ \"mine\": true }\n");
  write_text_file(dot() / "README.md", "edited");
  write_text_file(dot() / "types/korvel-core.d.ts", "edited");
  write_text_file(dot() / "node-types/@types/node/fs.d.ts", "edited");
  ASSERT_TRUE(ensure_script_tsconfig_in(dir(), {}));
  for (const auto& p : user_files) EXPECT_EQ(read_text_file(p), "{ \"mine\": true }\n") << p;
  EXPECT_NE(read_text_file(dot() / "README.md"), "edited");
  EXPECT_EQ(read_text_file(dot() / "types/korvel-core.d.ts"), ops::korvel_core_declarations());
  // The carried tree is left alone while the stamp matches.
  EXPECT_EQ(read_text_file(dot() / "node-types/@types/node/fs.d.ts"), "edited");

  fs::remove(dir() / "tsconfig.json");
  ASSERT_TRUE(ensure_script_tsconfig_in(dir(), {}));
  EXPECT_NE(read_text_file(dir() / "tsconfig.json"), "{ \"mine\": true }\n");
}

TEST_F(EditorWorkspace, NodeTypesFollowTheStamp) {
  ASSERT_TRUE(ensure_script_tsconfig_in(dir(), {}));
  fs::remove_all(dot() / "node-types");
  write_text_file(dot() / kRuntimeTypesStampFile, "  " + std::string(runtime_types_stamp()) + "\n");
  ASSERT_TRUE(ensure_script_tsconfig_in(dir(), {}));
  EXPECT_FALSE(fs::exists(dot() / "node-types"));  // whitespace around the stamp still matches

  write_text_file(dot() / kRuntimeTypesStampFile, "an older build");
  ASSERT_TRUE(ensure_script_tsconfig_in(dir(), {}));
  EXPECT_TRUE(fs::is_regular_file(dot() / "node-types/@types/node/index.d.ts"));
  EXPECT_EQ(read_text_file(dot() / kRuntimeTypesStampFile), runtime_types_stamp());
}

TEST_F(EditorWorkspace, OldModulesLevelProjectIsReplaced) {
  write_text_file(dir() / "modules/.korvel/types/old.d.ts", "x");
  write_text_file(dir() / "modules/tsconfig.json", "{ \"extends\": \"./.korvel/tsconfig.base.json\" }");
  ASSERT_TRUE(ensure_script_tsconfig_in(dir(), {}));
  EXPECT_FALSE(fs::exists(dir() / "modules/.korvel"));
  EXPECT_EQ(read_text_file(dir() / "modules/tsconfig.json"), "{ \"extends\": \"../tsconfig.json\" }\n");
}

TEST_F(EditorWorkspace, AFileThatCannotBeWrittenEndsTheOperationThere) {
  fs::create_directories(dot() / "types");
  fs::create_directories(dot() / "README.md");  // a folder where the file goes
  const auto st = ensure_script_tsconfig_in(dir(), {});
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message().starts_with("write ")) << st.error().full();
  EXPECT_NE(st.error().message().find("README.md"), std::string::npos);
  EXPECT_FALSE(fs::exists(dot() / "tsconfig.base.json"));
  EXPECT_FALSE(fs::exists(dir() / "tsconfig.json"));
}

TEST(EditorWorkspaceOptions, BaseOptionsWithoutAndWithPackages) {
  const std::string empty = base_options({});
  EXPECT_TRUE(empty.starts_with("// GENERATED BY KORVEL \u2014 regenerated on every session start; do not edit.\n"
                                "// Shared compiler options for korvel scripts; your ../tsconfig.json extends this.\n"
                                "{\n  \"compilerOptions\": {\n    \"target\": \"ES2022\",\n"));
  EXPECT_TRUE(empty.ends_with("    \"jsx\": \"react-jsx\",\n    \"jsxImportSource\": \"korvel:widgets\"\n  }\n}\n"));
  EXPECT_EQ(empty.find("paths"), std::string::npos);

  const std::string with = base_options({{"tools", "prompt", "old.d.ts", {}, false},
                                         {"local", "prompt", "index.ts", {}, true},
                                         {"tools", "prompt", "index.d.ts", {}, false}});
  EXPECT_TRUE(with.ends_with("    \"jsxImportSource\": \"korvel:widgets\",\n"
                             "    \"paths\": {\n"
                             "      \"korvel://tools/prompt\": [\n        \"./packages/tools/prompt/index.d.ts\"\n      ],\n"
                             "      \"korvel://tools/prompt/*\": [\n        \"./packages/tools/prompt/*\"\n      ],\n"
                             "      \"korvel://local/prompt\": [\n        \"../packages/prompt/index.ts\"\n      ],\n"
                             "      \"korvel://local/prompt/*\": [\n        \"../packages/prompt/*\"\n      ]\n"
                             "    }\n  }\n}\n"))
      << with;
}

// The pinned TypeScript compiler over the user's modules, with the project
// file the workspace created: the diagnostics, one "file: TSnnnn" a line.
std::string check_project(const fs::path& dir) {
  const fs::path script = dir / "check.cjs";
  write_text_file(script, R"(
const ts = require(process.argv[2]);
const config = ts.getParsedCommandLineOfConfigFile(process.argv[3], {}, { ...ts.sys, onUnRecoverableConfigFileDiagnostic: d => { throw new Error(ts.flattenDiagnosticMessageText(d.messageText, "\n")); } });
for (const d of config.errors) console.log(`config: TS${d.code} ${ts.flattenDiagnosticMessageText(d.messageText, " ")}`);
const program = ts.createProgram({ rootNames: config.fileNames, options: config.options });
for (const d of ts.getPreEmitDiagnostics(program)) {
  const file = d.file ? require("path").basename(d.file.fileName) : "-";
  console.log(`${file}: TS${d.code} ${ts.flattenDiagnosticMessageText(d.messageText, " ")}`);
}
)");
  const std::string command = std::string("'") + KORVEL_TEST_NODE + "' '" + script.string() + "' '" +
                              KORVEL_TEST_TYPESCRIPT_JS + "' '" + (dir / "tsconfig.json").string() + "' 2>&1";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  char buf[4096];
  while (const auto n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  pclose(pipe);
  fs::remove(script);
  return out;
}

TEST_F(EditorWorkspace, CompilerChecksUserModulesAgainstTheWrittenTypings) {
  write_text_file(dir() / "packages/prompt/index.ts",
                  "import { createState } from \"korvel:core\";\n"
                  "export interface Vitals { hp: number }\n"
                  "export const vitals = createState<Vitals>(\"vitals\");\n");
  InteropHandle vitals;
  vitals.name = "vitals";
  vitals.binding = "vitals";
  vitals.exported = true;
  vitals.kind = InteropKind::State;
  vitals.exported_type = "Vitals";
  ASSERT_TRUE(ensure_script_tsconfig_in(dir(), {{"local", "prompt", "index.ts", {vitals}, true}}));

  write_text_file(dir() / "modules/good.ts",
                  "import { vitals } from \"korvel:state/local/prompt\";\n"
                  "import * as path from \"node:path\";\n"
                  "import { get } from \"korvel:params\";\n"
                  "const hp: number | undefined = vitals.value?.hp;\n"
                  "export const joined = path.join(String(hp), String(get(\"k\")));\n");
  EXPECT_EQ(check_project(dir()), "");

  write_text_file(dir() / "modules/bad.ts",
                  "import { vitals } from \"korvel:state/local/prompt\";\n"
                  "export const name: string = vitals.value!.hp;\n");
  const std::string diagnostics = check_project(dir());
  EXPECT_NE(diagnostics.find("bad.ts: TS2322 Type 'number' is not assignable to type 'string'."), std::string::npos)
      << diagnostics;
  EXPECT_EQ(diagnostics.find("good.ts"), std::string::npos) << diagnostics;
}

}  // namespace
}  // namespace korvel::script_typings
