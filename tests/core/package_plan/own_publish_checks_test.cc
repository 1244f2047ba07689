// An own package's publishing when something is wrong: a dependency that
// cannot be locked, a declaration the package brings itself and one that
// fails to generate.

#include "own_publish_fixture.h"

namespace korvel::package_plan {
namespace {

using namespace own_publish_testing;  // NOLINT: the fixture's names

TEST_F(OwnPublishStandIn, ADependencyThatCannotBeLockedLeavesNothingInTheRegistry) {
  sign_in(ann, "ann");
  ASSERT_TRUE(create_own_package(ann.server(), "tracker"));
  save_draft(ann, "tracker",
             {ManifestEdit{.op = Op::AddListEntry, .text = "korvel://nobody/ghost@^1", .field = ListField::Dependencies}});
  // Saving the draft accepted the unknown dependency, so it is the publish that has to find out
  // and refuse.
  auto failed = publish(ann, "tracker");
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().message(), ::testing::StartsWith("lock dependency nobody/ghost: "));
  // Asks the registry itself, because the error alone would not tell whether an empty package had
  // been created on the way.
  auto mine = run_awaitable(ann.registry->list_my_packages());
  ASSERT_TRUE(mine) << mine.error().display();
  EXPECT_TRUE(mine->empty()) << "the package was created before its dependencies were locked";

  // A version the registry could never take is refused locally too.
  save_draft(ann, "tracker", {ManifestEdit{.op = Op::RemoveListRow, .field = ListField::Dependencies, .index = 0},
                              ManifestEdit{.op = Op::SetVersion, .text = "1.0.0+build.7"}});
  // The edit above took out row 0, the only dependency, so the version is now the one thing left
  // to refuse. In semver the part after '+' is build metadata.
  failed = publish(ann, "tracker");
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().message(), HasSubstr("build metadata"));
  EXPECT_TRUE(run_awaitable(ann.registry->list_my_packages())->empty());
}

TEST_F(OwnPublishStandIn, ThePackagesOwnDeclarationsWinAndAFailedGenerationPublishesWithout) {
  sign_in(ann, "ann");
  ASSERT_TRUE(create_own_package(ann.server(), "typed"));
  // index.ts gets a declaration written by hand and extra.ts has none, so only extra.ts leaves
  // room for a generated one.
  test::write_text_file(ann.package("typed") / "index.d.ts", "export {}; // mine\n");
  test::write_text_file(ann.package("typed") / "extra.ts", "export const x = 1;\n");
  struct Row {
    const char* version;
    // Replaces the generator in the publish tools, one row for each way it can end: with output,
    // with an error result or with an exception.
    DeclarationGenerator generate;
    std::size_t count;
    std::vector<std::string> warnings;
  };
  const Row rows[] = {
      {"1.0.0",
       [](const script::dts::FileTexts& sources, const script::dts::FileTexts&) -> Result<script::dts::GeneratedDeclarations> {
         // The sources are the two .ts files alone, in name order; the package's own index.d.ts is
         // not handed over as something to generate from.
         EXPECT_THAT(sources, ElementsAre(::testing::Key("extra.ts"), ::testing::Key("index.ts")));
         return script::dts::GeneratedDeclarations{{{"extra.d.ts", "export declare const x = 1;\n"},
                                                    {"index.d.ts", "export {}; // generated\n"}},
                                                   {"a diagnostic"}};
       },
       1, {"a diagnostic"}},
      {"1.1.0",
       [](const script::dts::FileTexts&, const script::dts::FileTexts&) -> Result<script::dts::GeneratedDeclarations> {
         // The error's context and cause both end up in the warning, joined as "run dts driver:
         // boom", and the publish goes on with a count of 0.
         return make_error("run dts driver", Error("boom"));
       },
       0, {"declaration generation failed — publishing without typings: run dts driver: boom"}},
      {"1.2.0",
       [](const script::dts::FileTexts&, const script::dts::FileTexts&) -> Result<script::dts::GeneratedDeclarations> {
         // A thrown exception is caught within the publish and becomes a warning too, worded
         // differently from the one for an error result.
         throw std::runtime_error("out of memory");
       },
       0, {"declaration generation panicked — publishing without typings: out of memory"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.version);
    // Each row needs a version of its own, because a version once published is taken. It goes
    // through the manifest on disk, which is where publishing reads it.
    save_draft(ann, "typed", {ManifestEdit{.op = Op::SetVersion, .text = row.version}});
    PublishTools t = tools(ann);
    t.generate = row.generate;
    auto published = run_awaitable(publish_local_package(ann.server(), "typed", *ann.registry, t));
    ASSERT_TRUE(published) << published.error().full();
    // In the first row two declarations are generated, but index.d.ts gives way to the package's
    // own, which leaves 1.
    EXPECT_EQ(published->typings_count, row.count);
    EXPECT_EQ(published->typings_warnings, row.warnings);
  }
  // Asks for 1.0.0 by name: the newest is 1.2.0 by now, and only the generator of 1.0.0 produced
  // an index.d.ts that competed with the handwritten one.
  auto first = run_awaitable(ann.registry->resolve_package("ann", "typed", std::string("1.0.0")));
  ASSERT_TRUE(first);
  for (const auto& m : first->modules) {
    if (m.subpath != "index.d.ts") continue;
    auto body = run_awaitable(ann.registry->fetch_module_body(m.content_url, m.content_hash));
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, "export {}; // mine\n");
  }
}

}  // namespace
}  // namespace korvel::package_plan
