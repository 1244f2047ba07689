// The user's script module files of a server, as the automations window
// lists them.

#include "core/package_plan/module_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace korvel::package_plan {
namespace {

// Nothing here creates the modules folder: the tests write into it themselves, so each decides
// what a listing finds.
class ModuleFilesTest : public test::TempHome {
 protected:
  std::filesystem::path modules() const { return home() / "srv" / "modules"; }
};

TEST_F(ModuleFilesTest, ListsEveryFileButTheEditorsProjectFilesAndLinks) {
  // Before any module is written the listing succeeds and is empty, so a server without modules is
  // no error.
  auto none = list_modules(korvel_home(), "srv");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  for (const char* file : {"tsconfig.json", "lib/tsconfig.json", ".scratch.ts", "node_modules/x/index.js",
                           "lib/util.ts", "a.ts", "B.ts"}) {
    test::write_text_file(modules() / file, "export {};\n");
  }
  // The link points at a file that is listed, so its absence below comes from being a link and not
  // from a broken target.
  std::filesystem::create_symlink(modules() / "a.ts", modules() / "link.ts");
  auto listed = list_modules(korvel_home(), "srv");
  ASSERT_TRUE(listed) << listed.error().full();
  std::vector<std::string> paths;
  for (const auto& f : *listed) paths.push_back(f.relative_path);
  // Names sort by byte value: '.' before 'B' before 'a', so capitals precede small letters. Seven
  // files went in and five come out, as tsconfig.json is dropped at the root and in lib alike.
  EXPECT_EQ(paths, (std::vector<std::string>{".scratch.ts", "B.ts", "a.ts", "lib/util.ts", "node_modules/x/index.js"}));
  EXPECT_EQ(listed->at(3).path, modules() / "lib" / "util.ts");
}

TEST_F(ModuleFilesTest, AFolderThatCannotBeOpenedFailsTheWholeListing) {
  if (::geteuid() == 0) GTEST_SKIP() << "root opens every folder";
  test::write_text_file(modules() / "locked" / "x.ts", "export {};\n");
  ASSERT_EQ(::chmod((modules() / "locked").c_str(), 0), 0);
  // The mode is put back before the first ASSERT, which would leave the test at once and keep a
  // folder that cleanup could not empty.
  auto listed = list_modules(korvel_home(), "srv");
  ::chmod((modules() / "locked").c_str(), 0755);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().message(), "Failed to read modules for server 'srv'");
}

}  // namespace
}  // namespace korvel::package_plan
