// Which of the server's own modules run: the top level of modules/, and
// what those reach through relative imports, whatever the form of the
// import; a helper nothing reaches is the one the window tells about.

#include "ui/windows/automations_window/model/module_runs.h"

#include <map>

#include <gtest/gtest.h>

namespace korvel::ui::automations_window::model {
namespace {

// Turns a map of path to text into the module list and a reader over it. A path starting with
// "unreadable" is listed but yields no text, which stands for a failed read. The reader uses `at`,
// so asking for a path outside the map would throw and fail the test.
std::set<std::string> run_of(const std::map<std::string, std::string>& files) {
  std::vector<package_plan::ModuleFile> modules;
  for (const auto& [path, text] : files) modules.push_back({path, path});
  return modules_that_run(modules, [&](const package_plan::ModuleFile& m) -> std::optional<std::string> {
    if (m.relative_path.starts_with("unreadable")) return std::nullopt;
    return files.at(m.relative_path);
  });
}

TEST(ModulesThatRun, TopLevelModulesAndWhatTheyImportRunAndNothingElse) {
  // Relative paths are resolved from the importer's folder: '../../c/leaf.js' in a/b/deep.js
  // climbs to the top and reaches c/leaf.js. In the row with '../../elsewhere/lib/util.js' the
  // path ends like an existing module but leaves the folder, so matching by ending would be wrong.
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    std::set<std::string> runs;
  } cases[] = {
      {"nothing imports the helper", {{"main.js", "send('hi')"}, {"lib/util.js", "export const x = 1"}}, {"main.js"}},
      {"a static import without the suffix",
       {{"main.ts", "import { x } from './lib/util'\n"}, {"lib/util.ts", ""}}, {"main.ts", "lib/util.ts"}},
      {"TypeScript naming the compiled file",
       {{"main.ts", "import { x } from \"./lib/util.js\";"}, {"lib/util.ts", ""}}, {"main.ts", "lib/util.ts"}},
      {"a side-effect import, a dynamic one and require",
       {{"a.js", "import './x/one.js'; await import(\"./x/two.js\"); const t = require('./x/three')"},
        {"x/one.js", ""}, {"x/two.js", ""}, {"x/three.js", ""}},
       {"a.js", "x/one.js", "x/two.js", "x/three.js"}},
      {"through a chain, climbing with ..",
       {{"main.js", "import './a/b/deep.js'"}, {"a/b/deep.js", "export * from '../../c/leaf.js'"}, {"c/leaf.js", ""}},
       {"main.js", "a/b/deep.js", "c/leaf.js"}},
      {"two helpers that import only each other",
       {{"main.js", ""}, {"p/a.js", "import './b.js'"}, {"p/b.js", "import './a.js'"}}, {"main.js"}},
      {"a bare name and a path out of the folder are no module of ours",
       {{"main.js", "import 'lib/util.js'; import '../../elsewhere/lib/util.js'"}, {"lib/util.js", ""}}, {"main.js"}},
      {"an importer that cannot be read imports nothing",
       {{"unreadable.js", ""}, {"lib/util.js", ""}}, {"unreadable.js"}},
  };
  // Whole sets are compared, so a module that runs without being reached fails a row just as a
  // missing one does.
  for (const auto& c : cases) EXPECT_EQ(run_of(c.files), c.runs) << c.what;
}

}  // namespace
}  // namespace korvel::ui::automations_window::model
