/*
 * Checks what the module loader returns for a URL, calling resolve and load directly without a
 * JavaScript runtime. The URLs cover generated modules, files, web modules and packages. A
 * transpiler that only marks its input makes it visible which modules were transpiled, while a
 * loopback server and an in-memory provider supply web modules and packages and count the requests
 * they get. Most refusals are compared by their full message, so a change of wording in the loader
 * shows up here.
 */
#include <gtest/gtest.h>

#include "base/sha256.h"
#include "script/modules/local_http_server.h"
#include "script/modules/memory_package_provider.h"
#include "script/modules/module_url.h"
#include "script/modules/script_module_loader.h"
#include "script/js_runtime/node_builtins.h"
#include "support/temp_home.h"

namespace korvel::script::modules {
namespace {

using test::HttpAnswer;
using test::LocalHttpServer;
using test::make_package;
using test::MemoryPackageProvider;

// Stands in for the TypeScript compiler where only the loader's handling of
// its answer matters: marks the code and answers a map naming the URL.
class MarkingTranspiler final : public Transpiler {
 public:
  Result<TranspileOutput> transpile(std::string_view url, std::string_view text) override {
    ++calls;
    if (text.find("syntax error") != std::string_view::npos) return make_error("TS1005: ';' expected.");
    return TranspileOutput{"/*js*/" + std::string(text), "{\"file\":\"" + std::string(url) + "\"}"};
  }
  Result<TranspileOutput> transpile_typescript(std::string_view name, std::string_view text) override {
    return transpile(name, text);
  }
  int calls = 0;
};

struct Loader {
  explicit Loader(ModuleLoaderOptions options = {}) : transpiler(std::make_shared<MarkingTranspiler>()) {
    // A test that needs no directory of its own gets the root; one that sets working_dir keeps it.
    if (options.working_dir.empty()) options.working_dir = "/";
    options.transpiler = transpiler;
    // Must be read before options is moved into the loader. It is null when the test passed no
    // provider.
    provider = std::dynamic_pointer_cast<MemoryPackageProvider>(options.package_provider);
    loader.emplace(std::move(options));
  }
  std::shared_ptr<MarkingTranspiler> transpiler;
  std::shared_ptr<MemoryPackageProvider> provider;
  // Optional because the loader can be built only after the constructor body has completed the
  // options.
  std::optional<ScriptModuleLoader> loader;
};

ModuleLoaderOptions with_provider(std::shared_ptr<MemoryPackageProvider> provider) {
  ModuleLoaderOptions options;
  options.package_provider = std::move(provider);
  return options;
}

TEST(ModuleLoading, GeneratesTheProgramsModulesForEachImporter) {
  Loader l;
  auto core = l.loader->load("korvel-core:///mod?ref=file%3A%2F%2F%2Fa%2Fb.ts");
  ASSERT_TRUE(core) << core.error().message();
  EXPECT_EQ(core->kind, js_runtime::ModuleKind::JavaScript);
  EXPECT_TRUE(core->code.starts_with(
      "const __creator = {\"kind\":\"module\",\"referrer\":\"file:///a/b.ts\"};\n"
      "const __api = globalThis.__korvel_create_api(__creator);\n"
      "export const createAlias = __api.createAlias;\n"))
      << core->code;
  EXPECT_NE(core->code.find("export const currentSession = __api.currentSession;\n"), std::string::npos);
  EXPECT_TRUE(core->code.ends_with("export const gmcp = __api.gmcp;\nexport default __api;\n"));

  // The path segments after pkg become owner, name and version in the creator object.
  auto pkg = l.loader->load("korvel-widgets:///pkg/alice/tools/1.2.0");
  ASSERT_TRUE(pkg);
  EXPECT_TRUE(pkg->code.starts_with(
      "const __creator = {\"kind\":\"package\",\"owner\":\"alice\",\"name\":\"tools\",\"version\":\"1.2.0\"};\n"
      "const __widgets = globalThis.__korvel_make_widgets(__creator);\n"));
  EXPECT_TRUE(pkg->code.ends_with("export const MapView = __widgets.MapView;\nexport default __widgets;\n"));
  auto user = l.loader->load("korvel-widgets:///user");
  ASSERT_TRUE(user);
  EXPECT_TRUE(user->code.starts_with("const __creator = {\"kind\":\"user\"};\n"));

  auto jsx = l.loader->load("korvel-widgets:///jsx-runtime");
  ASSERT_TRUE(jsx);
  // The size pins the whole generated text without quoting it, so an edit to that module must
  // update this number.
  EXPECT_EQ(jsx->code.size(), 160u);
  EXPECT_NE(jsx->code.find("export const jsxs = __w.jsxs;"), std::string::npos);

  auto params_user = l.loader->load("korvel-params:///");
  ASSERT_TRUE(params_user);
  EXPECT_TRUE(params_user->code.starts_with("const __spec = null;\n"));
  auto params_pkg = l.loader->load("korvel-params:///a/b");
  ASSERT_TRUE(params_pkg);
  EXPECT_TRUE(params_pkg->code.starts_with("const __spec = \"korvel://a/b\";\n"));
  EXPECT_NE(params_pkg->code.find("export default { get };"), std::string::npos);

  // Params URLs take no segments or exactly two, so one and three are refused. A package creator
  // needs owner, name and version, which pkg/a/b falls short of. The korvel: and korvel-pkg: rows
  // fail because this loader was given no provider.
  const std::pair<const char*, const char*> refused[] = {
      {"korvel-params:///a", "invalid korvel:params url korvel-params:///a"},
      {"korvel-params:///a/b/c", "invalid korvel:params url korvel-params:///a/b/c"},
      {"korvel-core:///other", "invalid korvel:core url korvel-core:///other"},
      {"korvel-core:///pkg/a/b", "invalid korvel:core url korvel-core:///pkg/a/b"},
      {"korvel-widgets:///mod", "invalid korvel:widgets url korvel-widgets:///mod"},
      {"korvel:widgets/other", "korvel package import requires a package provider: korvel:widgets/other"},
      {"korvel-pkg:///a/b/1.0.0/x.ts", "korvel package module requires a package provider: korvel-pkg:///a/b/1.0.0/x.ts"},
      {"data:text/javascript,1", "unsupported module scheme data: data:text/javascript,1"},
  };
  for (const auto& [url, message] : refused) {
    auto loaded = l.loader->load(url);
    ASSERT_FALSE(loaded) << url;
    EXPECT_EQ(loaded.error().message(), message);
  }
}

TEST(ModuleLoading, SaysWhichRegistryAndRuntimePartsAreNotAvailableYet) {
  Loader l;
  // A null message means that the expected text comes from node_not_handled_text.
  const std::pair<const char*, const char*> rows[] = {
      {"npm:left-pad", "npm package npm:left-pad was not resolved before loading: npm packages are not available yet"},
      // The runtime serves the built-ins it has; the loader sees only the others.
      {"node:child_process", nullptr},
  };
  for (const auto& [url, message] : rows) {
    // Resolution accepts both specifiers; the refusal comes when the module is loaded.
    auto resolved = l.loader->resolve(url, "file:///m.ts", js_runtime::ResolutionKind::StaticImport);
    ASSERT_TRUE(resolved) << url << ": " << resolved.error().message();
    auto loaded = l.loader->load(url);
    ASSERT_FALSE(loaded) << url;
    EXPECT_EQ(loaded.error().full(), message ? std::string(message) : js_runtime::node_not_handled_text(url));
  }
}

class ModuleFiles : public korvel::test::TempHome {};

TEST_F(ModuleFiles, LoadsFilesByMediaTypeAndKeepsTheirSourceMaps) {
  korvel::test::write_text_file(home() / "data.json", "{\"hp\": 10}\n");
  korvel::test::write_text_file(home() / "plain.js", "export const x = 1;\n");
  korvel::test::write_text_file(home() / "mod.ts", "export const x: number = 1;\n");
  korvel::test::write_text_file(home() / "bad.ts", "export const = syntax error\n");
  korvel::test::write_text_file(home() / "vues dé.tsx", "export default <b/>;\n");
  Loader l;

  const std::string json_url = file_url_from_path(home() / "data.json");
  // JSON is handed over as text, byte for byte with its newline, and has no source map because it
  // is not transpiled.
  auto json = l.loader->load(json_url);
  ASSERT_TRUE(json) << json.error().message();
  EXPECT_EQ(json->kind, js_runtime::ModuleKind::Json);
  EXPECT_EQ(json->code, "{\"hp\": 10}\n");
  EXPECT_EQ(json->url, json_url);
  EXPECT_FALSE(l.loader->get_source_map(json_url));

  const std::string js_url = file_url_from_path(home() / "plain.js");
  auto js = l.loader->load(js_url);
  ASSERT_TRUE(js);
  EXPECT_EQ(js->code, "export const x = 1;\n");
  EXPECT_FALSE(l.loader->get_source_map(js_url));
  EXPECT_FALSE(js->source_map);
  // Neither JSON nor plain JavaScript reached the transpiler. This has to be checked before the
  // first TypeScript load below.
  EXPECT_EQ(l.transpiler->calls, 0);

  const std::string ts_url = file_url_from_path(home() / "mod.ts");
  auto ts = l.loader->load(ts_url);
  ASSERT_TRUE(ts);
  EXPECT_EQ(ts->code, "/*js*/export const x: number = 1;\n");
  EXPECT_EQ(l.loader->get_source_map(ts_url), "{\"file\":\"" + ts_url + "\"}");
  // The module carries the map it keeps, for the runtime to map positions with.
  EXPECT_EQ(ts->source_map, l.loader->get_source_map(ts_url));

  // A path with a space and non-ASCII letters survives the trip through its URL.
  auto resolved = l.loader->resolve("./vues dé.tsx", ts_url, js_runtime::ResolutionKind::StaticImport);
  ASSERT_TRUE(resolved);
  // Loading the resolved URL shows that its escaping decodes back to the file's real name.
  auto tsx = l.loader->load(*resolved);
  ASSERT_TRUE(tsx) << tsx.error().message();
  EXPECT_TRUE(l.loader->get_source_map(*resolved));

  // A transpile failure is the load's error, unchanged.
  auto bad = l.loader->load(file_url_from_path(home() / "bad.ts"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().full(), "TS1005: ';' expected.");

  const std::string missing = (home() / "missing.ts").string();
  auto gone = l.loader->load(file_url_from_path(missing));
  ASSERT_FALSE(gone);
  // The reason is built from ENOENT, so the test does not fix the system's wording.
  EXPECT_EQ(gone.error().message(), "failed to read module " + missing + ": " + error_from_errno(ENOENT).message());

  // A host other than localhost names another machine's share, so it is not treated as a local
  // path. localhost means the same as an empty host.
  auto remote_file = l.loader->load("file://server/share/x.js");
  ASSERT_FALSE(remote_file);
  EXPECT_EQ(remote_file.error().message(), "file://server/share/x.js is not a file URL");
  auto localhost = l.loader->load("file://localhost" + (home() / "plain.js").string());
  EXPECT_TRUE(localhost) << localhost.error().message();
}

TEST_F(ModuleFiles, TypeScriptWithoutATranspilerFailsClearly) {
  korvel::test::write_text_file(home() / "mod.ts", "export const x: number = 1;\n");
  ModuleLoaderOptions options;
  options.working_dir = home();
  // Built directly, because the Loader helper would put in its marking transpiler.
  ScriptModuleLoader loader(std::move(options));
  const std::string url = file_url_from_path(home() / "mod.ts");
  auto loaded = loader.load(url);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message(), url + " needs transpiling, and this runtime has no TypeScript transpiler");
}

TEST(ModuleLoading, FetchesWebModules) {
  LocalHttpServer server;
  server.answer("/mod.js", {200, "application/javascript", "export const a = 1;\n", ""});
  server.answer("/types.ts", {200, "application/typescript; charset=utf-8", "export const t: string = 'é';\n", ""});
  // The byte E9 is é in ISO-8859-1. The loader has to convert it by the declared charset, which
  // gives the UTF-8 bytes C3 A9 expected below.
  server.answer("/latin.js", {200, "text/javascript; charset=ISO-8859-1", "export const s = '\xe9';\n", ""});
  server.answer("/moved.js", {301, "text/plain", "", server.url("/mod.js")});
  // FF and FE never occur in UTF-8, and no charset is declared that would give them another
  // meaning, so the load must fail instead of replacing them.
  server.answer("/broken.js", {200, "application/javascript", "export const s = '\xff\xfe';\n", ""});
  server.answer("/data.json", {200, "application/json", "[1,2]", ""});
  Loader l;

  auto js = l.loader->load(server.url("/mod.js"));
  ASSERT_TRUE(js) << js.error().message();
  EXPECT_EQ(js->code, "export const a = 1;\n");
  auto ts = l.loader->load(server.url("/types.ts"));
  ASSERT_TRUE(ts);
  EXPECT_EQ(ts->code, "/*js*/export const t: string = 'é';\n");
  EXPECT_TRUE(l.loader->get_source_map(server.url("/types.ts")));
  auto latin = l.loader->load(server.url("/latin.js"));
  ASSERT_TRUE(latin);
  EXPECT_EQ(latin->code, "export const s = '\xc3\xa9';\n");
  auto moved = l.loader->load(server.url("/moved.js"));
  ASSERT_TRUE(moved) << moved.error().message();
  EXPECT_EQ(moved->code, "export const a = 1;\n");
  auto json = l.loader->load(server.url("/data.json"));
  ASSERT_TRUE(json);
  EXPECT_EQ(json->kind, js_runtime::ModuleKind::Json);

  // The path was never registered, so the server gives its 404 answer.
  auto missing = l.loader->load(server.url("/nope.js"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "GET " + server.url("/nope.js") + " failed with 404 Not Found");
  auto broken = l.loader->load(server.url("/broken.js"));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(), "reading " + server.url("/broken.js") + " failed: the body is not valid UTF-8");

  // Nothing listens on the server's port once it is gone.
  const std::string dead = [] {
    // The server is destroyed when the lambda returns, which closes its port, while the URL string
    // outlives it. Connecting to that URL then fails before there is an HTTP answer.
    LocalHttpServer gone;
    return gone.url("/x.js");
  }();
  auto refused = l.loader->load(dead);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("GET " + dead + " failed: ")) << refused.error().message();

  ModuleLoaderOptions off;
  // The switch covers plain http URLs as well, as the server's address here shows.
  off.allow_https = false;
  Loader disabled(std::move(off));
  auto blocked = disabled.loader->load(server.url("/mod.js"));
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message(), "https imports are disabled: " + server.url("/mod.js"));
  // Checked after the disabled loader's attempt, so a count of 2 also shows that the refused load
  // sent no request.
  EXPECT_EQ(server.requests("/mod.js"), 2);  // once directly, once through the redirect
}

TEST(ModuleLoading, PackageIsolatesLoadOnlyPinnedWebModules) {
  LocalHttpServer server;
  const std::string body = "export const a = 1;\n";
  server.answer("/mod.js", {200, "application/javascript", body, ""});
  ModuleLoaderOptions options;
  options.web_imports_need_pin = true;
  Loader l(std::move(options));

  const std::string unpinned = server.url("/mod.js");
  auto refused = l.loader->load(unpinned);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "web import " + unpinned +
                                           " of a package needs an integrity pin: append #sha256-<hex digest of "
                                           "the module> to the URL");
  // A missing pin is refused before the network is used.
  EXPECT_EQ(server.requests("/mod.js"), 0);

  const std::string digest = sha256_hex(body);
  // The pin travels in the URL fragment, which is not part of an HTTP request, so the server still
  // sees /mod.js.
  const std::string pinned = unpinned + "#sha256-" + digest;
  auto loaded = l.loader->load(pinned);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->code, body);

  const std::string wrong = unpinned + "#sha256-" + std::string(64, '0');
  auto mismatch = l.loader->load(wrong);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().message(), "integrity mismatch for " + wrong + ": expected sha256-" +
                                            std::string(64, '0') + ", got sha256-" + digest);
  // The user's own isolate needs no pin, and a pin it writes is still checked.
  Loader user;
  // Default options ask for no pin, so the bare URL loads; the wrong pin below still fails, since
  // a pin that is present gets compared.
  EXPECT_TRUE(user.loader->load(unpinned));
  EXPECT_FALSE(user.loader->load(wrong));
}

TEST(ModuleLoading, ServesPackageModulesUnderTheirCanonicalUrls) {
  auto provider = std::make_shared<MemoryPackageProvider>();
  // The files cover an entry module, a nested module, JSON and a source the transpiler rejects.
  auto tools = make_package("alice", "tools", "1.2.0",
                            {{"index.ts", "export * from './lib/util.ts';\n"},
                             {"lib/util.ts", "export const u = 1;\n"},
                             {"data.json", "{}"},
                             {"broken.ts", "syntax error"}});
  provider->add(std::move(tools));
  auto closed = make_package("alice", "secret", "2.0.0", {{"mod.ts", "export {};\n"}});
  // Set before the package is added, because the provider shares it as const afterwards.
  closed.manifest.importable = false;
  provider->add(std::move(closed));
  Loader l(with_provider(provider));

  // Without a subpath the entry module is index.ts. The returned URL also names the version the
  // provider resolved, and relative imports start from that URL.
  auto entry = l.loader->load("korvel:///alice/tools");
  ASSERT_TRUE(entry) << entry.error().message();
  EXPECT_EQ(entry->url, "korvel-pkg:///alice/tools/1.2.0/index.ts");
  EXPECT_EQ(entry->code, "/*js*/export * from './lib/util.ts';\n");
  // The map goes with the module, so its errors and the debugger show the package's own source.
  EXPECT_EQ(entry->source_map, "{\"file\":\"korvel-pkg:///alice/tools/1.2.0/index.ts\"}");
  EXPECT_EQ(l.loader->get_source_map(entry->url), entry->source_map);

  // This form of URL may leave out the extension: lib/util finds lib/util.ts, and the answer
  // carries the full canonical name.
  auto sub = l.loader->load("korvel:///alice/tools/lib/util");
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->url, "korvel-pkg:///alice/tools/1.2.0/lib/util.ts");
  auto json = l.loader->load("korvel:///alice/tools/data.json");
  ASSERT_TRUE(json);
  EXPECT_EQ(json->kind, js_runtime::ModuleKind::Json);
  EXPECT_EQ(json->code, "{}");

  // A relative import inside the package loads without asking the provider again.
  const int asked = provider->resolve_calls;
  auto relative = l.loader->resolve("./lib/util.ts", entry->url, js_runtime::ResolutionKind::StaticImport);
  ASSERT_TRUE(relative);
  auto canonical = l.loader->load(*relative);
  ASSERT_TRUE(canonical) << canonical.error().message();
  EXPECT_EQ(canonical->url, "korvel-pkg:///alice/tools/1.2.0/lib/util.ts");
  EXPECT_EQ(provider->resolve_calls, asked);

  // "importable": false admits the user's own code and the same owner's packages only.
  EXPECT_TRUE(l.loader->load("korvel:///alice/secret"));
  EXPECT_TRUE(l.loader->load("korvel:///alice/secret?referrer=alice%2Ftools%401.2.0"));
  auto foreign = l.loader->load("korvel:///alice/secret?referrer=bob%2Fbars%401.0.0");
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().message(),
            "package alice/secret is not importable: it declares \"importable\": false, so bob/bars may not "
            "`import` it — consume it via the package's `requires` + its events/types instead");

  // The korvel: rows go through the provider's resolve step, so an unknown package is reported as
  // not found. The korvel-pkg: rows name an exact version and need it fetched already: 9.0.0 never
  // was. lib/util is refused there although the same subpath loaded above.
  const std::pair<const char*, const char*> refused[] = {
      {"korvel:widgets/other", "invalid korvel marker korvel:widgets/other"},
      {"korvel:///alice", "invalid korvel marker korvel:///alice"},
      {"korvel:///alice/tools/nothing", "package tools has no module for nothing"},
      {"korvel:///guild/gone", "package not found: korvel://guild/gone"},
      {"korvel:///alice/tools/broken.ts",
       "failed transpiling korvel-pkg:///alice/tools/1.2.0/broken.ts: TS1005: ';' expected."},
      {"korvel-pkg:///alice/tools/1.2.0", "invalid canonical package url korvel-pkg:///alice/tools/1.2.0"},
      {"korvel-pkg:///alice/tools/9.0.0/index.ts",
       "package tools @9.0.0 was not fetched before korvel-pkg:///alice/tools/9.0.0/index.ts"},
      // No other spelling is tried under a canonical URL.
      {"korvel-pkg:///alice/tools/1.2.0/lib/util", "package tools has no module lib/util"},
  };
  for (const auto& [url, message] : refused) {
    auto loaded = l.loader->load(url);
    ASSERT_FALSE(loaded) << url;
    EXPECT_EQ(loaded.error().message(), message) << url;
  }
}

}  // namespace
}  // namespace korvel::script::modules
