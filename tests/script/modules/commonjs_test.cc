// CommonJS files beside ES modules in a real runtime: named exports found
// by analysis (re-exports followed), require() chains with cycles and JSON,
// __filename and __dirname, clear errors for an ES module or a native addon
// under require(), and the node: built-ins with the isolate's grants.

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "base/sha256.h"
#include "script/js_runtime/node_builtins.h"
#include "script/js_runtime/runtime_test_support.h"
#include "script/js_runtime/v8_platform.h"
#include "script/modules/module_url.h"
#include "script/modules/script_module_loader.h"
#include "script/modules/typescript_transpiler.h"

namespace korvel::script::modules {
namespace {

// Each test gets a folder of small CommonJS and ES module files and runs scripts against them in a
// real runtime with a module loader. run() is the usual way in; the first test loads a main module
// instead.
class CommonJs : public testing::RuntimeTest {
 protected:
  // The transpiler is made once and shared by the runtimes of all tests here. TearDownTestSuite
  // lets go of it, as a static pointer would otherwise hold it until the program ends.
  static void SetUpTestSuite() {
    js_runtime::ensure_v8_platform();
    transpiler_ = std::make_shared<TypeScriptTranspiler>();
  }
  static void TearDownTestSuite() { transpiler_.reset(); }

  // The base fixture is set up first, because the files are laid out under its home().
  void SetUp() override {
    RuntimeTest::SetUp();
    mods = home() / "mods";
    write("pkg/package.json", R"({"name": "pkg"})");
    // The getter throws when read, so code that collected the exports by reading every property
    // would fail at once.
    write("pkg/lib.js",
          "exports.b = 2;\nexports.a = 1;\nmodule.exports.c = require('./data.json').c;\n"
          "Object.defineProperty(exports, 'lazy', { enumerable: true, get() { throw new Error('read'); } });\n");
    write("pkg/data.json", R"({"c": 3})");
    write("pkg/reexport.js", "module.exports = require('./lib');\n");
    // a.js and b.js require each other. early is set before the require and done after it, so b.js
    // can tell how far a.js had got when it looked.
    write("pkg/a.js",
          "exports.early = 'a-early';\nconst b = require('./b.js');\nexports.fromB = b.sawA;\nexports.done = true;\n");
    write("pkg/b.js", "const a = require('./a');\nexports.sawA = a.early;\nexports.aDone = a.done === true;\n");
    // The object is built before it is assigned, so this is compared with the module.exports the
    // file started with.
    write("pkg/where.js", "module.exports = { file: __filename, dir: __dirname, self: this === module.exports };\n");
    write("pkg/nested/index.js", "module.exports = 'index';\n");
    // The type given here makes the .js file beside it an ES module.
    write("pkg/esm/package.json", R"({"type": "module"})");
    write("pkg/esm/mod.js", "export const x = 1;\n");
    // Nothing in pkg/package.json marks this file as an ES module; only its import statement does.
    write("pkg/syntax.js", "import x from './lib.js';\nmodule.exports = x;\n");
    // The literal is split because a hex escape takes every hex digit that follows: written as
    // one, the E of ELF would become part of the \x escape.
    write("pkg/addon.node", std::string("\x7f" "ELF", 4));
    write("pkg/tool.cjs", "module.exports = function tool() { return 'tool'; };\nmodule.exports.named = 'n';\n");
  }

  // Makes the folders on the way, so SetUp can name nested files in any order. Binary mode keeps
  // the bytes as given.
  void write(const std::string& name, std::string_view text) {
    std::filesystem::create_directories((mods / name).parent_path());
    std::ofstream(mods / name, std::ios::binary) << text;
  }
  std::string path(const std::string& name) const { return (mods / name).string(); }

  // Every runtime gets a loader of its own. Without an argument the permissions stay unset, and
  // the file calls of the built-ins then work without any grant.
  std::unique_ptr<js_runtime::ScriptRuntime> runtime(std::optional<js_runtime::PermissionContainer> permissions = {}) {
    ModuleLoaderOptions loader;
    loader.working_dir = home();
    loader.transpiler = transpiler_;
    js_runtime::ScriptRuntimeOptions options;
    options.module_host = std::make_shared<ScriptModuleLoader>(std::move(loader));
    options.permissions = std::move(permissions);
    return make_runtime(std::move(options));
  }

  // The value an async body resolves to, or "error: <name>: <message>".
  std::string run(js_runtime::ScriptRuntime& rt, std::string_view body) {
    // out starts as 'pending', so a promise that never settles shows as that and not as the result
    // of an earlier run. The body sits inside an async function: it may use await, gives its
    // result with return, and anything it throws becomes the "error: ..." text.
    const std::string code = "globalThis.out = 'pending'; (async () => {" + std::string(body) +
                             "})().then((v) => { out = String(v); }, (e) => { out = `error: ${e.name}: ${e.message}`; }); 'ok'";
    EXPECT_EQ(eval(rt, code), "ok");
    auto state = drain(rt);
    EXPECT_TRUE(state) << (state ? "" : state.error().full());
    return eval(rt, "out");
  }

  std::filesystem::path mods;
  static std::shared_ptr<TypeScriptTranspiler> transpiler_;
};
std::shared_ptr<TypeScriptTranspiler> CommonJs::transpiler_;

TEST_F(CommonJs, AnESModuleImportsNamedExportsFoundByAnalysis) {
  // c reaches lib.js through a require of JSON, and again sees lib.js only through reexport.js.
  // The namespace also has default, which stands for module.exports itself.
  write("main.js",
        "import lib, { a, b, c } from './pkg/lib.js';\n"
        "import * as again from './pkg/reexport.js';\n"
        "import tool, { named } from './pkg/tool.cjs';\n"
        "globalThis.seen = [a, b, c, lib.a, Object.keys(again).sort().join('+'), 'lazy' in again, tool(), named].join(',');\n");
  auto rt = runtime();
  ASSERT_TRUE(rt);
  // A named import the analysis missed would already fail when the modules are linked, before
  // main.js runs, so the report is checked before seen is read.
  auto report = rt->load_modules({{file_url_from_path(mods / "main.js")}, {}});
  ASSERT_TRUE(report) << js_runtime::format_script_error(report.error());
  // The getter that would run code is no named export; the re-exporting
  // file passes on what it re-exports.
  EXPECT_EQ(eval(*rt, "seen"), "1,2,3,1,a+b+c+default,false,tool,n");
}

TEST_F(CommonJs, RequireLoadsChainsCyclesJsonAndKnowsWhereItIs) {
  auto rt = runtime();
  ASSERT_TRUE(rt);
  // dump() writes the URL as a quoted and escaped string that JavaScript can read. This test never
  // writes main.js; its URL only gives require the folder to resolve from.
  const std::string base = "const { createRequire } = await import('node:module'); const require = createRequire(" +
                           nlohmann::json(file_url_from_path(mods / "main.js")).dump() + ");";
  // a.js sets early and requires b.js, which gets the unfinished exports of a.js: sawA is
  // 'a-early' and aDone is false. Then a.js goes on to set fromB and done. aDone stays false
  // afterwards, because b.js is not run again.
  EXPECT_EQ(run(*rt, base + "const a = require('./pkg/a'); return [a.early, a.fromB, a.done, require('./pkg/b').aDone].join()"),
            "a-early,a-early,true,false");
  // The number 3 from the JSON file plus the string 'index' gives "3index"; a folder is loaded by
  // its index.js.
  EXPECT_EQ(run(*rt, base + "return require('./pkg/data.json').c + require('./pkg/nested')"), "3index");
  EXPECT_EQ(run(*rt, base + "const w = require('./pkg/where'); return [w.file, w.dir, w.self].join('|')"),
            path("pkg/where.js") + "|" + path("pkg") + "|true");
  // One instance, however it is reached.
  EXPECT_EQ(run(*rt, base + "return require('./pkg/lib') === require('./pkg/reexport.js')"), "true");
  EXPECT_EQ(run(*rt, base + "return require.resolve('./pkg/nested')"), path("pkg/nested/index.js"));
}

TEST_F(CommonJs, RequireRefusesWhatItCannotLoadClearly) {
  auto rt = runtime();
  ASSERT_TRUE(rt);
  const std::string base = "const { createRequire } = await import('node:module'); const require = createRequire(" +
                           nlohmann::json(file_url_from_path(mods / "main.js")).dump() + ");";
  struct Case {
    std::string body;
    std::string out;
  };
  // The first two files are refused for different reasons, one for its package's type and one for
  // its syntax, yet give the same message. Only a bare name such as left-pad gets the remark about
  // node_modules; a relative path that is missing does not.
  const Case cases[] = {
      {"require('./pkg/esm/mod.js')", "error: Error: require() of ES module " + path("pkg/esm/mod.js") +
                                          " is not supported: load it with import() instead"},
      {"require('./pkg/syntax.js')", "error: Error: require() of ES module " + path("pkg/syntax.js") +
                                         " is not supported: load it with import() instead"},
      {"require('./pkg/addon.node')",
       "error: Error: Cannot load native addon " + path("pkg/addon.node") + ": native addons are not supported"},
      {"require('./pkg/absent')",
       "error: Error: Cannot find module './pkg/absent' from '" + mods.string() + "'"},
      {"require('left-pad')", "error: Error: Cannot find module 'left-pad' from '" + mods.string() +
                                  "' (korvel's scripts load no node_modules folders)"},
      {"require('child_process')", "error: Error: " + js_runtime::node_not_handled_text("child_process")},
  };
  // A throw from require rejects the async body, so run() gives the name and the message as one
  // text.
  for (const Case& c : cases) EXPECT_EQ(run(*rt, base + "return " + c.body), c.out) << c.body;
  // import() of a built-in that is not handled gives the same text as require() does.
  EXPECT_EQ(run(*rt, "await import('node:worker_threads')"),
            "error: Error: " + js_runtime::node_not_handled_text("worker_threads"));
}

TEST_F(CommonJs, BuiltInsWorkAsNodeDescribesThem) {
  auto rt = runtime();
  ASSERT_TRUE(rt);
  struct Case {
    const char* body;
    std::string out;
  };
  // Some results, traced: extname('.bashrc') is empty, hence the two commas in a row. 'héllo' is 6
  // bytes, twice that 12. The string decoder gets the first of the two bytes of 'é' and returns
  // nothing until the next write completes it. The once listener saw only 1, and "1" plus a
  // listener count of 0 gives "10". The os case names linux and x64, so it holds on that platform
  // alone.
  const Case cases[] = {
      {"const path = await import('node:path'); return [path.join('/a/b', '../c', 'd.ts'), path.dirname('/a/b/'), "
       "path.basename('/x/y.tar.gz', '.gz'), path.extname('.bashrc'), path.relative('/a/b/c', '/a/d'), "
       "path.resolve('/a', 'b', '../c')].join()",
       "/a/c/d.ts,/a,y.tar,,../../d,/a/c"},
      {"const { createHash, randomUUID, randomBytes } = await import('node:crypto'); "
       "return [createHash('sha256').update('a').update('bc').digest('hex'), /^[0-9a-f-]{36}$/.test(randomUUID()), "
       "randomBytes(7).length].join()",
       sha256_hex("abc") + ",true,7"},
      {"const util = await import('node:util'); const later = util.promisify((x, cb) => cb(null, x * 2)); "
       "return util.format('%s=%d %j', 'hp', 42, { a: 1 }) + ' ' + (await later(4)) + ' ' + util.inspect({ a: [1, 'x'] })",
       "hp=42 {\"a\":1} 8 { a: [ 1, 'x' ] }"},
      {"const { Buffer } = await import('node:buffer'); const b = Buffer.from('héllo'); "
       "return [b.length, b.toString('base64'), Buffer.from('68690a', 'hex').toString(), Buffer.concat([b, b]).length].join()",
       "6,aMOpbGxv,hi\n,12"},
      {"const { StringDecoder } = await import('node:string_decoder'); const d = new StringDecoder('utf8'); "
       "const bytes = new TextEncoder().encode('é€'); return d.write(bytes.subarray(0, 1)) + '|' + d.write(bytes.subarray(1)) + '|' + d.end()",
       "|é€|"},
      {"const qs = await import('node:querystring'); return qs.stringify({ a: 'x y', b: ['1', '2'] }) + ' ' + "
       "JSON.stringify(qs.parse('a=x+y&b=1&b=2'))",
       "a=x%20y&b=1&b=2 {\"a\":\"x y\",\"b\":[\"1\",\"2\"]}"},
      {"const { EventEmitter } = await import('node:events'); const e = new EventEmitter(); const got = []; "
       "e.once('hit', (n) => got.push(n)); e.emit('hit', 1); e.emit('hit', 2); return got.join() + e.listenerCount('hit')",
       "10"},
      {"const assert = (await import('node:assert')).default; assert.deepStrictEqual({ a: [1] }, { a: [1] }); "
       "try { assert.strictEqual(1, 2); } catch (e) { return e.name + ' ' + e.code; }",
       "AssertionError ERR_ASSERTION"},
      {"const os = await import('node:os'); const { default: process } = await import('node:process'); "
       "return [os.platform(), os.arch(), JSON.stringify(os.EOL), process.platform, process.arch].join()",
       "linux,x64,\"\\n\",linux,x64"},
      {"const { fileURLToPath, pathToFileURL } = await import('node:url'); "
       "return fileURLToPath('file:///a%20b/c') + ' ' + pathToFileURL('/x y').href",
       "/a b/c file:///x%20y"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(*rt, c.body), c.out) << c.body;

  // Quoted and escaped like the URLs above, so the scripts can use it as a string expression and
  // add to it.
  const std::string dir = nlohmann::json((home() / "files").string()).dump();
  // The files folder does not exist yet, so the recursive mkdirSync has to make it along with x
  // and y. The names are sorted because a directory listing has no fixed order.
  EXPECT_EQ(run(*rt, "const fs = await import('node:fs'); const fsp = await import('node:fs/promises'); const d = " + dir +
                         "; fs.mkdirSync(d + '/x/y', { recursive: true }); fs.writeFileSync(d + '/x/a.txt', 'one'); "
                         "await fsp.writeFile(d + '/x/b.txt', 'two'); const names = (await fsp.readdir(d + '/x')).sort(); "
                         "return [names.join('+'), fs.readFileSync(d + '/x/a.txt', 'utf8'), (await fsp.stat(d + '/x/b.txt')).size, "
                         "fs.statSync(d + '/x/y').isDirectory(), fs.existsSync(d + '/nope')].join()"),
            "a.txt+b.txt+y,one,3,true,false");
  // ENOENT appears twice because the message itself begins with the code, as Node's does.
  EXPECT_EQ(run(*rt, "const fs = await import('node:fs'); try { fs.readFileSync(" + dir + " + '/absent'); } catch (e) { return e.code + ' ' + e.message; }"),
            "ENOENT ENOENT: no such file or directory, open '" + (home() / "files").string() + "/absent'");
}

TEST_F(CommonJs, BuiltInsKeepToTheIsolatesGrants) {
  ::setenv("KORVEL_TEST_GRANTED", "yes", 1);
  ::setenv("KORVEL_TEST_WITHHELD", "no", 1);
  std::filesystem::create_directories(home() / "granted");
  js_runtime::PermissionOptions grants;
  // mods may be read but not written; granted is the only folder open for both.
  grants.allow_read = std::vector<std::string>{(home() / "granted").string(), mods.string()};
  grants.allow_write = std::vector<std::string>{(home() / "granted").string()};
  grants.allow_env = std::vector<std::string>{"KORVEL_TEST_GRANTED"};
  auto rt = runtime(js_runtime::PermissionContainer::from_options(grants));
  ASSERT_TRUE(rt);
  const std::string granted = (home() / "granted").string();
  // Never created, so a read that got as far as the file system would report ENOENT;
  // PermissionDenied shows that the grant is checked first.
  const std::string outside = (home() / "outside.txt").string();
  struct Case {
    std::string body;
    std::string out;
  };
  // For mkdirSync the message names the path with its ".." resolved. A variable that was not
  // granted reads as undefined, an empty field in the joined text, and does not throw; HOME does
  // not even show as present.
  const Case cases[] = {
      {"const fs = await import('node:fs'); fs.writeFileSync('" + granted + "/a', 'x'); return fs.readFileSync('" + granted + "/a', 'utf8')", "x"},
      {"const fs = await import('node:fs'); return fs.readFileSync('" + outside + "')",
       "error: PermissionDenied: Requires read access to \"" + outside + "\""},
      {"const fs = await import('node:fs/promises'); return await fs.writeFile('" + outside + "', 'x')",
       "error: PermissionDenied: Requires write access to \"" + outside + "\""},
      {"const fs = await import('node:fs'); return fs.mkdirSync('" + granted + "/../made')",
       "error: PermissionDenied: Requires write access to \"" + (home() / "made").string() + "\""},
      {"const fs = await import('node:fs'); return fs.readdirSync('/')", "error: PermissionDenied: Requires read access to \"/\""},
      {"const { default: process } = await import('node:process'); "
       "return [process.env.KORVEL_TEST_GRANTED, process.env.KORVEL_TEST_WITHHELD, 'HOME' in process.env].join()",
       "yes,,false"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(*rt, c.body), c.out) << c.body;
  ::unsetenv("KORVEL_TEST_GRANTED");
  ::unsetenv("KORVEL_TEST_WITHHELD");
}

}  // namespace
}  // namespace korvel::script::modules
