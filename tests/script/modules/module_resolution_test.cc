/*
 * Checks which URL an import resolves to, or which message refuses it; the tests call only resolve
 * and load no module. Most of them build a loader through loader_with and push rows of specifier,
 * referrer and expected answer through check. The referrer counts as much as the specifier,
 * because the same text can resolve differently for a user's file, a package module and a web
 * module. The import policy and the package provider come into play only in the tests about them,
 * so the large table shows the plain rules. The last two tests look past the URL, at what the
 * provider noted and at the kind of an error.
 */
#include <gtest/gtest.h>

#include "script/modules/script_module_loader.h"
#include "script/modules/memory_package_provider.h"

namespace korvel::script::modules {
namespace {

using test::make_package;
using test::MemoryPackageProvider;

constexpr const char* kUserFile = "file:///home/u/mods/main.ts";
// Owner alice, package tools, version 1.2.0, then the path inside the package. The first three
// come back in expected URLs as referrer=alice%2Ftools%401.2.0, where %2F is the slash and %40 the
// at sign.
constexpr const char* kPkgModule = "korvel-pkg:///alice/tools/1.2.0/lib/x.ts";

// One expectation. Exactly one of url and error is set, and check looks at url alone to choose; a
// row with both null would end up comparing a message with a null pointer.
struct Row {
  const char* specifier;
  const char* referrer;
  const char* url;    // nullptr: refused with `error`
  // Matched as the whole message and not as a fragment, so a rewording in the loader has to be
  // repeated here.
  const char* error;
};

// Resolution's own rules, with the registry out of the way: "jsr:" URLs are
// answered as they came (jsr_import_test.cc asks a registry).
class EchoingJsr final : public ImportProvider {
 public:
  // The bool says whether this provider takes the URL, while the answer itself travels through
  // done. Here done runs before resolve returns, so the function that posts to a runtime is not
  // needed and no runtime has to exist.
  bool resolve(std::string_view url, std::string_view, js_runtime::ResolutionKind, const js_runtime::PostToRuntime&,
               js_runtime::Answer<std::string> done) override {
    // A declined URL leaves done uncalled; calling it as well would answer for a URL this provider
    // has just turned down.
    if (!url.starts_with("jsr:")) return false;
    // The view is copied into a string of its own, so the answer does not depend on how long the
    // caller's text lives.
    done(std::string(url));
    return true;
  }
};

// Builds a loader whose answers depend only on the policy and the provider given. Without a
// provider there is no manifest to consult. The provider is shared, so a test can keep its own
// pointer and ask it afterwards what the loader reported.
ScriptModuleLoader loader_with(package::ImportPolicy policy, std::shared_ptr<PackageProvider> provider = nullptr) {
  ModuleLoaderOptions options;
  // Has to be absolute, because it is turned into a file URL when it serves as the base;
  // RefusesWhatCannotBeAUrl shows the error a relative one gives.
  options.working_dir = "/work/dir";
  options.import_policy = policy;
  options.package_provider = std::move(provider);
  options.import_provider = std::make_unique<EchoingJsr>();
  return ScriptModuleLoader(std::move(options));
}

// Resolves one row as a static import. A failed ASSERT returns from this helper only and not from
// the calling test, so the loop goes on and one run reports each row that is wrong.
void check(ScriptModuleLoader& loader, const Row& row) {
  auto url = loader.resolve(row.specifier, row.referrer, js_runtime::ResolutionKind::StaticImport);
  if (row.url) {
    // The streamed text is evaluated only when the assertion fails, so error() is not touched on a
    // good result. The refusal branch relies on the same for *url.
    ASSERT_TRUE(url) << row.specifier << " from " << row.referrer << ": " << url.error().message();
    EXPECT_EQ(*url, row.url) << row.specifier << " from " << row.referrer;
  } else {
    ASSERT_FALSE(url) << row.specifier << " from " << row.referrer << " gave " << *url;
    EXPECT_EQ(url.error().message(), row.error) << row.specifier << " from " << row.referrer;
  }
}

// One row per kind of specifier a script writes, as the user's main isolate
// (import policy "any", no package provider) resolves it.
TEST(ModuleResolution, ResolvesEverySpecifierKind) {
  // For korvel:core and korvel:widgets the importer becomes part of the URL: a file is
  // form-encoded into ref= (a space turns into a plus), a package gives pkg/owner/name/version,
  // and a web module gives /user. For the interop modules, gmcp and sys are host producers that
  // take at most one handle, so events/sys/Connect gives host/sys?h=connect. Other names need
  // owner and package, with an optional handle as third segment: events/Alice/Tools/hp gives
  // pkg/alice/tools?h=hp.
  const Row rows[] = {
      // Node built-ins, unchanged.
      {"node:fs", kUserFile, "node:fs", nullptr},
      {"node:path/posix", kPkgModule, "node:path/posix", nullptr},
      // The program's own modules, by importer.
      {"korvel:core", "file:///a/b.ts", "korvel-core:///mod?ref=file%3A%2F%2F%2Fa%2Fb.ts", nullptr},
      {"korvel:core", kPkgModule, "korvel-core:///pkg/alice/tools/1.2.0", nullptr},
      {"korvel:core", "https://example.com/m.js", "korvel-core:///user", nullptr},
      {"korvel:core", "", "korvel-core:///user", nullptr},
      {"korvel:widgets", "file:///a/b c.tsx", "korvel-widgets:///mod?ref=file%3A%2F%2F%2Fa%2Fb+c.tsx", nullptr},
      {"korvel:widgets", kPkgModule, "korvel-widgets:///pkg/alice/tools/1.2.0", nullptr},
      {"korvel:widgets", "korvel-core:///user", "korvel-widgets:///user", nullptr},
      {"korvel:widgets/jsx-runtime", kPkgModule, "korvel-widgets:///jsx-runtime", nullptr},
      {"korvel:widgets/jsx-runtime", kUserFile, "korvel-widgets:///jsx-runtime", nullptr},
      {"korvel:params", kUserFile, "korvel-params:///", nullptr},
      {"korvel:params", kPkgModule, "korvel-params:///alice/tools", nullptr},
      // Interop consumers.
      {"korvel:state", kUserFile, nullptr, "korvel:state needs a producer: import from korvel:state/<owner>/<package>"},
      {"korvel:events", kUserFile, nullptr,
       "korvel:events needs a producer: import from korvel:events/<owner>/<package>"},
      {"korvel:state/", kUserFile, nullptr,
       "korvel:state/ needs a producer: import from korvel:state/<owner>/<package>"},
      {"korvel:state/GMCP", kUserFile, "korvel-state:///host/gmcp", nullptr},
      {"korvel:events/sys/Connect", kUserFile, "korvel-events:///host/sys?h=connect", nullptr},
      {"korvel:state/gmcp/a/b", kUserFile, nullptr,
       "korvel:state/gmcp/a/b has too many segments for the platform producer gmcp"},
      {"korvel:events/Alice/Tools/hp", kUserFile, "korvel-events:///pkg/alice/tools?h=hp", nullptr},
      {"korvel:procedures/alice/tools", kUserFile, "korvel-procedures:///pkg/alice/tools", nullptr},
      {"korvel:events/alice", kUserFile, nullptr,
       "korvel:events/alice is incomplete: import from korvel:events/<owner>/<package>"},
      {"korvel:state//alice//tools", kUserFile, "korvel-state:///pkg/alice/tools", nullptr},
      {"korvel:procedures/a/b/c/d", kUserFile, nullptr,
       "korvel:procedures/a/b/c/d has too many segments: korvel:procedures/<owner>/<package>[/<handle>]"},
      // Near misses.
      {"korvel:states", kUserFile, nullptr, "unknown module korvel:states — did you mean korvel:state/…?"},
      {"korvel:states/gmcp", kUserFile, nullptr, "unknown module korvel:states/gmcp — did you mean korvel:state/…?"},
      {"korvel:event/x", kUserFile, nullptr, "unknown module korvel:event/x — did you mean korvel:events/…?"},
      {"korvel:procedure", kUserFile, nullptr,
       "unknown module korvel:procedure — did you mean korvel:procedures/…?"},
      {"korvel:messages", kUserFile, nullptr,
       "unknown module korvel:messages — messages are procedures now; import from korvel:procedures/…"},
      {"korvel:message/x", kUserFile, nullptr,
       "unknown module korvel:message/x — messages are procedures now; import from korvel:procedures/…"},
      // No special rule: a URL of the scheme "korvel" that fails as a marker when loaded.
      {"korvel:widgets/other", kUserFile, "korvel:widgets/other", nullptr},
      // Packages.
      {"korvel://guild/prompt", kUserFile, "korvel:///guild/prompt", nullptr},
      {"korvel://guild/prompt/lib/util.ts", kPkgModule,
       "korvel:///guild/prompt/lib/util.ts?referrer=alice%2Ftools%401.2.0", nullptr},
      {"korvel://Guild/Prompt", kUserFile, "korvel:///Guild/Prompt", nullptr},
      {"korvel://guild", kUserFile, nullptr, "invalid korvel specifier korvel://guild: empty name"},
      {"korvel://guild/prompt/../x", kUserFile, nullptr,
       "invalid korvel specifier korvel://guild/prompt/../x: invalid subpath: ../x"},
      // Paths and file URLs.
      {"./b.ts", "file:///a/m.ts", "file:///a/b.ts", nullptr},
      {"../c.js", "file:///a/b/m.ts", "file:///a/c.js", nullptr},
      {"../../../up.js", "file:///a/m.ts", "file:///up.js", nullptr},
      {"/abs.ts", "file:///a/m.ts", "file:///abs.ts", nullptr},
      {"./a b.ts", "file:///a/m.ts", "file:///a/a%20b.ts", nullptr},
      {"file:///x/./y/../z.ts", kUserFile, "file:///x/z.ts", nullptr},
      {"./x.ts", "", "file:///work/dir/x.ts", nullptr},
      {"./x.ts", ".", "file:///work/dir/x.ts", nullptr},
      // Inside a package: relative imports stay in the same version.
      {"./y.ts", kPkgModule, "korvel-pkg:///alice/tools/1.2.0/lib/y.ts", nullptr},
      {"../data.json", kPkgModule, "korvel-pkg:///alice/tools/1.2.0/data.json", nullptr},
      // The web.
      {"https://Example.COM/mod.ts", kUserFile, "https://example.com/mod.ts", nullptr},
      {"https://example.com", kUserFile, "https://example.com/", nullptr},
      {"./dep.js", "https://example.com/lib/mod.js", "https://example.com/lib/dep.js", nullptr},
      {"/root.js", "https://example.com/lib/mod.js", "https://example.com/root.js", nullptr},
      {"http://example.com/a.js", kUserFile, "http://example.com/a.js", nullptr},
      // Registries.
      {"npm:left-pad", kUserFile, "npm:left-pad", nullptr},
      {"npm:@scope/pkg@^1.2/sub/path", kUserFile, "npm:@scope/pkg@^1.2/sub/path", nullptr},
      {"jsr:@std/path", kUserFile, "jsr:@std/path", nullptr},
      {"jsr:@std/path@1/posix", kPkgModule, "jsr:@std/path@1/posix", nullptr},
      // Bare names and foreign schemes.
      {"lodash", kUserFile, nullptr,
       "Relative import path \"lodash\" not prefixed with / or ./ or ../ from \"file:///home/u/mods/main.ts\""},
      {"data:text/javascript,export{}", kUserFile, nullptr,
       "unsupported module scheme data: data:text/javascript,export{}"},
      {"korvel-core:///user", kUserFile, nullptr, "unsupported module scheme korvel-core: korvel-core:///user"},
  };
  // Any lets npm:, jsr: and web imports through, and no manifest applies, so a refusal in this
  // table comes from the specifier itself. One loader serves all rows, so an answer must not
  // depend on the rows before it.
  auto loader = loader_with(package::ImportPolicy::Any);
  for (const Row& row : rows) check(loader, row);
}

TEST(ModuleResolution, ImportPolicyBlocksRemoteCodeByKind) {
  const auto blocked = [](const char* url, const char* source) {
    return std::string("import of ") + url + " is blocked by this package's permissions: it may not download code from " +
           source + " (raise its \"import\" permission in the package manifest)";
  };
  // Named strings, because the rows hold only their c_str() pointers; a temporary would be gone
  // before check reads it.
  const std::string npm_none = blocked("npm:left-pad", "npm");
  const std::string jsr_none = blocked("jsr:@std/path", "jsr");
  // An https URL is reported as the web even when its host is jsr.io; "jsr" in the message belongs
  // to the jsr: scheme.
  const std::string web_none = blocked("https://jsr.io/@std/path/1.0.0/mod.ts", "the web");
  const std::string web_registries = blocked("https://example.com/x.js", "the web");
  const std::string http_registries = blocked("http://deno.land/x.js", "the web");

  auto none = loader_with(package::ImportPolicy::None);
  const Row none_rows[] = {
      {"npm:left-pad", kPkgModule, nullptr, npm_none.c_str()},
      {"jsr:@std/path", kPkgModule, nullptr, jsr_none.c_str()},
      {"https://jsr.io/@std/path/1.0.0/mod.ts", kPkgModule, nullptr, web_none.c_str()},
      {"./y.ts", kPkgModule, "korvel-pkg:///alice/tools/1.2.0/lib/y.ts", nullptr},
      {"file:///etc/x.js", kPkgModule, "file:///etc/x.js", nullptr},
      {"node:fs", kPkgModule, "node:fs", nullptr},
  };
  for (const Row& row : none_rows) check(none, row);

  auto registries = loader_with(package::ImportPolicy::Registries);
  // The letter case of the host does not decide: JSR.IO is admitted like jsr.io and comes out in
  // lower case.
  const Row registry_rows[] = {
      {"npm:left-pad", kPkgModule, "npm:left-pad", nullptr},
      {"jsr:@std/path", kPkgModule, "jsr:@std/path", nullptr},
      {"https://jsr.io/@std/path/1.0.0/mod.ts", kPkgModule, "https://jsr.io/@std/path/1.0.0/mod.ts", nullptr},
      {"https://JSR.IO/@std/path/1.0.0/mod.ts", kPkgModule, "https://jsr.io/@std/path/1.0.0/mod.ts", nullptr},
      {"https://example.com/x.js", kPkgModule, nullptr, web_registries.c_str()},
      {"http://deno.land/x.js", kPkgModule, nullptr, http_registries.c_str()},
      // A relative import inside a web module is judged by where it lands.
      {"./x.js", "https://example.com/a.js", nullptr, web_registries.c_str()},
  };
  for (const Row& row : registry_rows) check(registries, row);
}

// The two manifest lists give different rights. "dependencies" covers importing code as well as
// consuming state or events, "requires" covers consuming alone. So guild/prompt may be both
// imported and consumed, guild/bars only consumed, and guild/other neither. A package may import
// its own modules without listing itself.
TEST(ModuleResolution, PackagesUseOnlyWhatTheirManifestDeclares) {
  auto provider = std::make_shared<MemoryPackageProvider>();
  // Owner, name and version must agree with kPkgModule, since the manifest is looked up by the
  // referrer's version: the 9.9.9 row finds none and goes unchecked.
  auto tools = make_package("alice", "tools", "1.2.0", {{"lib/x.ts", ""}});
  // An import without a version matches the entry that has ^1, and an entry that is no korvel
  // specifier does not spoil the one beside it.
  tools.manifest.dependencies = {"korvel://guild/prompt@^1", "not a dependency"};
  tools.manifest.requires_ = {"korvel://guild/bars"};
  // Moves the package into the provider, so the manifest has to be complete by now.
  provider->add_fetched(std::move(tools));
  auto loader = loader_with(package::ImportPolicy::Any, provider);

  const Row rows[] = {
      {"korvel://guild/prompt", kPkgModule, "korvel:///guild/prompt?referrer=alice%2Ftools%401.2.0", nullptr},
      {"korvel://alice/tools/other.ts", kPkgModule,
       "korvel:///alice/tools/other.ts?referrer=alice%2Ftools%401.2.0", nullptr},
      {"korvel://guild/other/lib.ts", kPkgModule, nullptr,
       "package tools imports undeclared korvel:// dependency korvel://guild/other/lib.ts — add it to the "
       "package manifest's \"dependencies\""},
      // Listed only under "requires": may be consumed, not imported.
      {"korvel://guild/bars", kPkgModule, nullptr,
       "package tools imports undeclared korvel:// dependency korvel://guild/bars — add it to the package "
       "manifest's \"dependencies\""},
      {"korvel:state/guild/bars/hp", kPkgModule, "korvel-state:///pkg/guild/bars?h=hp", nullptr},
      {"korvel:events/guild/prompt", kPkgModule, "korvel-events:///pkg/guild/prompt", nullptr},
      {"korvel:events/guild/other", kPkgModule, nullptr,
       "package tools consumes undeclared korvel:// package korvel://guild/other — add it to the package "
       "manifest's \"requires\" (or \"dependencies\" if you also import its code)"},
      // Consumer names are lower-cased, so a manifest in another case does not match.
      {"korvel:state/Guild/Bars", kPkgModule, "korvel-state:///pkg/guild/bars", nullptr},
      // A version the provider never fetched binds nothing.
      {"korvel://guild/other", "korvel-pkg:///alice/tools/9.9.9/x.ts",
       "korvel:///guild/other?referrer=alice%2Ftools%409.9.9", nullptr},
      // The user's own code may import and consume any package.
      {"korvel://guild/other", kUserFile, "korvel:///guild/other", nullptr},
      {"korvel:events/guild/other", kUserFile, "korvel-events:///pkg/guild/other", nullptr},
  };
  for (const Row& row : rows) check(loader, row);
}

// Resolving has a side effect: a package imported by the user's own code is noted with the
// provider. Of the four referrers tried here only the user's file leaves a note; the module set, a
// package module and a web module do not.
TEST(ModuleResolution, NotesPackagesThatUserCodeImports) {
  auto provider = std::make_shared<MemoryPackageProvider>();
  // The provider holds no packages, so the import from kPkgModule has no manifest to fail against
  // and resolves.
  auto loader = loader_with(package::ImportPolicy::Any, provider);
  ASSERT_TRUE(loader.resolve("korvel://Guild/Prompt", kUserFile, js_runtime::ResolutionKind::StaticImport));
  // The synthetic module set imports the installed packages: not the user's code.
  ASSERT_TRUE(loader.resolve("korvel://guild/bars", kModuleSetUrl, js_runtime::ResolutionKind::StaticImport));
  ASSERT_TRUE(loader.resolve("korvel://guild/other", kPkgModule, js_runtime::ResolutionKind::StaticImport));
  ASSERT_TRUE(loader.resolve("korvel://guild/web", "https://example.com/m.js", js_runtime::ResolutionKind::DynamicImport));
  // The key keeps the case the script wrote, unlike consumer names, and the list must hold this
  // one entry and nothing else.
  EXPECT_EQ(provider->user_code_imports(), (std::vector<package::PackageKey>{{"Guild", "Prompt"}}));
}

// Failures to form a URL at all, as opposed to a rule that forbids one. Those caused by unparsable
// text are told by their ErrorKind, so the parser's wording is free to change.
TEST(ModuleResolution, RefusesWhatCannotBeAUrl) {
  ModuleLoaderOptions options;
  // The constructor accepts a relative directory; the error appears only once a resolve needs it
  // as the base.
  options.working_dir = "relative/dir";
  ScriptModuleLoader loader(std::move(options));
  auto no_dir = loader.resolve("./x.ts", "", js_runtime::ResolutionKind::MainModule);
  ASSERT_FALSE(no_dir);
  EXPECT_EQ(no_dir.error().message(), "current directory is not a file URL");

  // A URL that does not parse is the script's URIError.
  for (const char* bad : {"https://[::1/x.js", "https://exa mple.com/x.js", "file://a b/x.js"}) {
    // Each of these has a scheme of its own, so the bad working directory plays no part: an
    // unclosed IPv6 bracket, a space in a web host and a space in a file host.
    auto url = loader.resolve(bad, kUserFile, js_runtime::ResolutionKind::StaticImport);
    ASSERT_FALSE(url) << bad;
    EXPECT_EQ(url.error().kind(), ErrorKind::InvalidUrl) << bad << ": " << url.error().message();
  }
  // A relative specifier is joined to its referrer, so a referrer that does not parse gives the
  // same kind of error as a bad specifier.
  auto bad_base = loader.resolve("./x.ts", "not a url", js_runtime::ResolutionKind::StaticImport);
  ASSERT_FALSE(bad_base);
  EXPECT_EQ(bad_base.error().kind(), ErrorKind::InvalidUrl);
}

}  // namespace
}  // namespace korvel::script::modules
