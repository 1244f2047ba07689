/*
 * Runs TypeScript, TSX and JSX sources through the transpiler and checks the emitted code, the
 * separate source map and the error texts. Several tests then hand the emitted code to V8 itself,
 * because text that looks right may still not compile or may report shifted positions. Positions
 * that V8 reports are sent back through the source map, directly or through the module loader, and
 * must land on the original line and column. The fixture tests share one transpiler, so the V8
 * platform has to be up before the first of them runs. The code cache test builds its own
 * transpilers, since it compares one start-up with the next.
 */
#include "script/modules/typescript_transpiler.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <v8.h>

#include "script/js_runtime/v8_platform.h"
#include "script/modules/module_url.h"
#include "script/modules/script_module_loader.h"
#include "script/js_runtime/source_map.h"
#include "support/temp_home.h"

namespace korvel::script::modules {
namespace {

// Holds one transpiler for the whole suite instead of one for each test. The tests therefore must
// not depend on it being freshly constructed, and nothing they pass it to may delete it.
class TypeScriptTranspile : public ::testing::Test {
 protected:
  // The platform comes first because V8 needs one before an isolate can be created, and tests in
  // this suite also create isolates of their own without repeating the call.
  static void SetUpTestSuite() {
    script::js_runtime::ensure_v8_platform();
    transpiler_ = new TypeScriptTranspiler();
  }
  static void TearDownTestSuite() {
    delete transpiler_;
    transpiler_ = nullptr;
  }
  static TypeScriptTranspiler& transpiler() { return *transpiler_; }

 private:
  static TypeScriptTranspiler* transpiler_;
};
TypeScriptTranspiler* TypeScriptTranspile::transpiler_ = nullptr;

// The source mixes what must vanish (a type-only import, an interface, an annotation, `as`,
// `satisfies`) with what must stay (a comment, top-level await), so one pass checks both
// directions.
TEST_F(TypeScriptTranspile, StripsTypesAndEmbedsTheSourceInASeparateMap) {
  const std::string url = "file:///home/u/mods/main.ts";
  const std::string text =
      "import type { Foo } from './foo.ts';\n"
      "interface Point { x: number }\n"
      "// keeps this comment\n"
      "export const p: Point = { x: 1 } as Point;\n"
      "export const top = await Promise.resolve(p.x satisfies number);\n";
  auto out = transpiler().transpile(url, text);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_NE(out->code.find("// keeps this comment"), std::string::npos) << out->code;
  EXPECT_NE(out->code.find("export const p = { x: 1 };"), std::string::npos) << out->code;
  EXPECT_NE(out->code.find("await Promise.resolve(p.x)"), std::string::npos) << out->code;
  EXPECT_EQ(out->code.find("interface"), std::string::npos);
  EXPECT_EQ(out->code.find("./foo.ts"), std::string::npos) << "a type-only import is dropped";
  // The map is handed back beside the code, so the code itself must carry no trailing reference to
  // it.
  EXPECT_EQ(out->code.find("sourceMappingURL"), std::string::npos);
  ASSERT_TRUE(out->source_map);
  const auto map = nlohmann::json::parse(*out->source_map);
  // The map must name the module by its full URL, since that is the string the loader and the
  // position lookups compare against.
  EXPECT_EQ(map["sources"], nlohmann::json::array({url}));
  EXPECT_EQ(map["sourcesContent"], nlohmann::json::array({text}));
}

TEST_F(TypeScriptTranspile, CompilesJsxAgainstTheWidgetRuntime) {
  const std::string text = "export const view = (n: number) => <Text value={`${n}`}><b/></Text>;\n";
  auto out = transpiler().transpile("korvel-pkg:///alice/tools/1.0.0/view.tsx", text);
  ASSERT_TRUE(out) << out.error().message();
  // The source never imports the runtime. The compiler adds this import itself when it turns the
  // elements into `_jsx` calls.
  EXPECT_NE(out->code.find("from \"korvel:widgets/jsx-runtime\""), std::string::npos) << out->code;
  EXPECT_NE(out->code.find("_jsx("), std::string::npos) << out->code;
  EXPECT_EQ(out->code.find("jsxDEV"), std::string::npos) << "not in development mode";
  ASSERT_TRUE(out->source_map);
  EXPECT_EQ(nlohmann::json::parse(*out->source_map)["sourcesContent"][0], text);

  // A .jsx file holds no types but still needs its elements compiled, so it goes through the
  // compiler, unlike .js and .mjs.
  auto jsx = transpiler().transpile("file:///a/plain.jsx", "export default <div/>;\n");
  ASSERT_TRUE(jsx) << jsx.error().message();
  EXPECT_NE(jsx->code.find("korvel:widgets/jsx-runtime"), std::string::npos);
}

TEST_F(TypeScriptTranspile, PassesOtherMediaTypesThrough) {
  // The media type follows from the URL's extension. The last URL has none and must be passed
  // through as well.
  for (const char* url : {"file:///a/x.js", "file:///a/x.mjs", "file:///a/data.json", "https://h/x"}) {
    // This text is valid neither as JavaScript nor as JSON, so getting it back unchanged shows
    // that the transpiler did not try to parse it.
    const std::string text = "const a: = <not parsed>";
    auto out = transpiler().transpile(url, text);
    ASSERT_TRUE(out) << url;
    EXPECT_EQ(out->code, text) << url;
    EXPECT_FALSE(out->source_map) << url;
  }
}

TEST_F(TypeScriptTranspile, SyntaxErrorsNameTheirPositionInTheTypeScriptSource) {
  const struct {
    const char* text;
    const char* error;
  } rows[] = {
      {"interface A {\n  x: number;\n}\nconst a: A = { x: 1 };\nconst b = (a.x;\n",
       "')' expected at file:///m/bad.ts:5:15"},
      {"export const = 1;\n", "Variable declaration expected at file:///m/bad.ts:1:14"},
      {"const s = `open\n", "Unterminated template literal at file:///m/bad.ts:2:1"},
  };
  for (const auto& row : rows) {
    auto out = transpiler().transpile("file:///m/bad.ts", row.text);
    ASSERT_FALSE(out) << row.text;
    EXPECT_EQ(out.error().message(), row.error) << row.text;
  }
  auto tsx = transpiler().transpile("file:///m/bad.tsx", "export const v = <Text>;\n");
  ASSERT_FALSE(tsx);
  // For TSX only the file name and the start of the position are pinned down, not the compiler's
  // wording.
  EXPECT_TRUE(tsx.error().message().find("at file:///m/bad.tsx:") != std::string::npos) << tsx.error().message();
}

// Runs transpiled code as a module in a fresh isolate and answers the
// position V8 reports for the error it throws.
std::pair<int, int> throw_position(std::string_view url, const std::string& code) {
  // The isolate keeps a raw pointer to the allocator, so the allocator has to outlive it. It is
  // freed when the function returns, after Dispose.
  std::unique_ptr<v8::ArrayBuffer::Allocator> allocator(v8::ArrayBuffer::Allocator::NewDefaultAllocator());
  v8::Isolate::CreateParams params;
  params.array_buffer_allocator = allocator.get();
  v8::Isolate* isolate = v8::Isolate::New(params);
  // Stays at 0, 0 when V8 gives no stack frame. Real positions count from 1, so a caller can tell
  // the two apart by checking that the line is above 0.
  std::pair<int, int> position{0, 0};
  {
    // The inner block ends the locker, the scopes and the handles before Dispose, because an
    // isolate must not be disposed of while it is still entered.
    v8::Locker locker(isolate);
    v8::Isolate::Scope isolate_scope(isolate);
    v8::HandleScope handles(isolate);
    // Asks V8 to record up to 10 frames for an exception. Only the topmost one is read below.
    isolate->SetCaptureStackTraceForUncaughtExceptions(true, 10);
    auto context = v8::Context::New(isolate);
    v8::Context::Scope context_scope(context);
    // The final true marks the source as an ES module, which CompileModule requires. The URL
    // becomes the resource name in V8's reports.
    v8::ScriptOrigin origin(isolate, v8::String::NewFromUtf8(isolate, std::string(url).c_str()).ToLocalChecked(), 0,
                            0, false, -1, v8::Local<v8::Value>(), false, false, true);
    v8::ScriptCompiler::Source source(v8::String::NewFromUtf8(isolate, code.c_str()).ToLocalChecked(), origin);
    auto module = v8::ScriptCompiler::CompileModule(isolate, &source).ToLocalChecked();
    // The resolver answers with an empty module, so this helper suits only code without imports.
    // V8 does not call the resolver when there is nothing to import.
    EXPECT_TRUE(module
                    ->InstantiateModule(context,
                                        [](v8::Local<v8::Context>, v8::Local<v8::String>, v8::Local<v8::FixedArray>,
                                           v8::Local<v8::Module>) { return v8::MaybeLocal<v8::Module>(); })
                    .FromMaybe(false));
    v8::Local<v8::Value> evaluated;
    if (module->Evaluate(context).ToLocal(&evaluated)) {
      // A module that throws settles its evaluation promise rejected.
    }
    // The thrown error is taken from the module's status and not from the evaluation result.
    // GetException may only be called on a module in the errored state.
    EXPECT_EQ(module->GetStatus(), v8::Module::kErrored);
    auto trace = v8::Exception::GetStackTrace(module->GetException());
    if (!trace.IsEmpty() && trace->GetFrameCount() > 0) {
      auto frame = trace->GetFrame(isolate, 0);
      position = {frame->GetLineNumber(), frame->GetColumn()};
    }
  }
  isolate->Dispose();
  return position;
}

TEST_F(TypeScriptTranspile, ErrorPositionsMapBackThroughTheSourceMap) {
  const std::string url = "file:///home/u/mods/fail.ts";
  const std::string text =
      "interface Big {\n"
      "  a: number;\n"
      "  b: string;\n"
      "}\n"
      "type Alias = Big;\n"
      "function boom(x: Alias, y: Map<string, number>): never {\n"
      "  throw new Error(`boom ${x.a} ${y.size}`);\n"
      "}\n"
      "boom({ a: 1, b: 'x' } as Big, new Map<string, number>());\n";
  auto out = transpiler().transpile(url, text);
  ASSERT_TRUE(out) << out.error().message();
  ASSERT_TRUE(out->source_map);
  const auto [line, column] = throw_position(url, out->code);
  // Catches the 0, 0 fallback of throw_position before it is used as a position to look up.
  ASSERT_GT(line, 0);
  EXPECT_NE(line, 7) << "the emitted code must have moved the throw for this test to mean anything";
  auto map = js_runtime::SourceMap::parse(*out->source_map);
  ASSERT_TRUE(map) << map.error().message();
  auto original = map->original_position(static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(column));
  ASSERT_TRUE(original);
  EXPECT_EQ(original->source, url);
  EXPECT_EQ(original->line, 7u);
  // Two spaces of indent, the five letters of `throw` and one space fill columns 1 to 8, so `new`
  // starts at 9.
  EXPECT_EQ(original->column, 9u);  // the `new Error`
}

TEST_F(TypeScriptTranspile, TheLoaderKeepsTheCompilersMapForFileModules) {
  korvel::test::TempDir dir;
  korvel::test::write_text_file(dir.path() / "widget.tsx", "export const w = <Text value=\"hi\"/>;\n");
  ModuleLoaderOptions options;
  options.working_dir = dir.path();
  // The fixture owns the transpiler, so the shared pointer gets a deleter that does nothing. An
  // ordinary one would free it with the loader and leave the later tests with a dangling pointer.
  options.transpiler = std::shared_ptr<Transpiler>(&transpiler(), [](Transpiler*) {});
  ScriptModuleLoader loader(std::move(options));
  auto url = loader.resolve("./widget.tsx", "", js_runtime::ResolutionKind::MainModule);
  ASSERT_TRUE(url);
  auto module = loader.load(*url);
  ASSERT_TRUE(module) << module.error().message();
  EXPECT_NE(module->code.find("korvel:widgets/jsx-runtime"), std::string::npos);
  // The map is looked up by the resolved URL after the load, and that same URL must appear as its
  // source.
  auto map = loader.get_source_map(*url);
  ASSERT_TRUE(map);
  EXPECT_EQ(nlohmann::json::parse(*map)["sources"][0], *url);
}

// Where V8 refuses to compile the emitted code (the compiler leaves a
// redeclaration to its type checker), the loader maps V8's position back.
TEST_F(TypeScriptTranspile, CompileErrorsTheCompilerLetThroughMapBackToTheTypeScriptSource) {
  korvel::test::TempDir dir;
  korvel::test::write_text_file(dir.path() / "totals.ts",
                                "interface Row {\n"
                                "  id: number;\n"
                                "  name: string;\n"
                                "}\n"
                                "const rows: Row[] = [];\n"
                                "let total: number = rows.length;\n"
                                "let total: number = 0;\n");
  ModuleLoaderOptions options;
  options.working_dir = dir.path();
  options.transpiler = std::shared_ptr<Transpiler>(&transpiler(), [](Transpiler*) {});
  ScriptModuleLoader loader(std::move(options));
  auto url = loader.resolve("./totals.ts", "", js_runtime::ResolutionKind::MainModule);
  ASSERT_TRUE(url);
  auto module = loader.load(*url);
  // Loading has to succeed here: the second `let total` is no syntax error to the TypeScript
  // compiler, and the failure is meant to come from V8 further down.
  ASSERT_TRUE(module) << module.error().message();

  std::unique_ptr<v8::ArrayBuffer::Allocator> allocator(v8::ArrayBuffer::Allocator::NewDefaultAllocator());
  v8::Isolate::CreateParams params;
  params.array_buffer_allocator = allocator.get();
  v8::Isolate* isolate = v8::Isolate::New(params);
  int line = 0, column = 0;
  std::string message;
  {
    v8::Locker locker(isolate);
    v8::Isolate::Scope isolate_scope(isolate);
    v8::HandleScope handles(isolate);
    auto context = v8::Context::New(isolate);
    v8::Context::Scope context_scope(context);
    // CompileModule reports a failure through a pending exception, so the TryCatch has to be in
    // place before the call to get at the message.
    v8::TryCatch try_catch(isolate);
    v8::ScriptOrigin origin(isolate, v8::String::NewFromUtf8(isolate, url->c_str()).ToLocalChecked(), 0, 0, false,
                            -1, v8::Local<v8::Value>(), false, false, true);
    v8::ScriptCompiler::Source source(v8::String::NewFromUtf8(isolate, module->code.c_str()).ToLocalChecked(),
                                      origin);
    EXPECT_TRUE(v8::ScriptCompiler::CompileModule(isolate, &source).IsEmpty());
    ASSERT_TRUE(try_catch.HasCaught());
    auto error = try_catch.Message();
    line = error->GetLineNumber(context).FromMaybe(0);
    // V8 counts lines from 1 but start columns from 0, while the loader's lookup counts both from
    // 1, hence the added one. If V8 has no column, -1 becomes 0.
    column = error->GetStartColumn(context).FromMaybe(-1) + 1;
    // Copies the text into a std::string, since the V8 string is gone once the isolate is disposed
    // of.
    message = *v8::String::Utf8Value(isolate, error->Get());
  }
  isolate->Dispose();
  EXPECT_EQ(message, "Uncaught SyntaxError: Identifier 'total' has already been declared");
  ASSERT_EQ(line, 3) << module->code;
  auto original = loader.original_position(*url, static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(column));
  ASSERT_TRUE(original);
  EXPECT_EQ(original->source, *url);
  EXPECT_EQ(original->line, 7u);
  // `let ` fills columns 1 to 4, so the repeated name starts at 5.
  EXPECT_EQ(original->column, 5u);
  // A URL the loader has not loaded has no map to look in, and the lookup answers with nothing
  // instead of the position it was given.
  EXPECT_FALSE(loader.original_position("file:///never/loaded.ts", 1, 1));
}

// Syntax newer than the engine's language level comes out as code the
// engine compiles: a standard decorator and a `using` declaration.
TEST_F(TypeScriptTranspile, NewerSyntaxIsLoweredToWhatTheEngineCompiles) {
  const struct {
    const char* what;
    const char* text;
  } cases[] = {
      {"a decorator", "function logged(value: any, _context: ClassMethodDecoratorContext) { return value; }\n"
                      "export class A { @logged run() { return 1; } }\n"},
      {"a using declaration", "export function f() { using x = { [Symbol.dispose]() {} }; return x; }\n"},
      {"class fields and private methods", "export class B { static #n = 1; #m() { return B.#n; } n = this.#m(); }\n"},
  };
  std::unique_ptr<v8::ArrayBuffer::Allocator> allocator(v8::ArrayBuffer::Allocator::NewDefaultAllocator());
  v8::Isolate::CreateParams params;
  params.array_buffer_allocator = allocator.get();
  // The isolate is shared by the cases, but each case gets a new context, handle scope and
  // TryCatch, so an error in one is not still pending in the next.
  v8::Isolate* isolate = v8::Isolate::New(params);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto out = transpiler().transpile("file:///home/u/mods/newer.ts", c.text);
    ASSERT_TRUE(out) << out.error().message();
    v8::Locker locker(isolate);
    v8::Isolate::Scope isolate_scope(isolate);
    v8::HandleScope handles(isolate);
    auto context = v8::Context::New(isolate);
    v8::Context::Scope context_scope(context);
    v8::TryCatch try_catch(isolate);
    v8::ScriptOrigin origin(isolate, v8::String::NewFromUtf8Literal(isolate, "file:///home/u/mods/newer.ts"), 0, 0,
                            false, -1, v8::Local<v8::Value>(), false, false, true);
    v8::ScriptCompiler::Source source(v8::String::NewFromUtf8(isolate, out->code.c_str()).ToLocalChecked(), origin);
    // Compiling is the whole check; the module is neither instantiated nor run. On failure the
    // message shows V8's exception and the emitted code.
    EXPECT_FALSE(v8::ScriptCompiler::CompileModule(isolate, &source).IsEmpty())
        << (try_catch.HasCaught() ? *v8::String::Utf8Value(isolate, try_catch.Exception()) : "") << "\n"
        << out->code;
  }
  isolate->Dispose();
}

// Goes through three start-ups over one directory: no cache yet, a valid cache, then a damaged
// one. It does not use the fixture, so it has to bring up the platform itself.
TEST(TypeScriptCodeCache, ASecondStartUpUsesTheCacheTheFirstWrote) {
  script::js_runtime::ensure_v8_platform();
  korvel::test::TempDir dir;
  const auto cache_dir = dir.path() / "cache" / "typescript";
  {
    // The first transpiler lives in its own block and is gone before the directory is examined and
    // the second one starts.
    TypeScriptTranspiler first(cache_dir);
    ASSERT_TRUE(first.warm_up());
    EXPECT_FALSE(first.used_code_cache());
  }
  // This has to hold before the next line, which dereferences the directory iterator; on an empty
  // directory that would be the end iterator.
  ASSERT_FALSE(std::filesystem::is_empty(cache_dir));
  const auto cache = *std::filesystem::directory_iterator(cache_dir);
  // The mask keeps the permission bits for owner, group and others, so the comparison demands
  // exactly read and write for the owner and nothing for anyone else.
  EXPECT_EQ(std::filesystem::status(cache.path()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  TypeScriptTranspiler second(cache_dir);
  auto out = second.transpile("file:///x.ts", "export const x: number = 1;\n");
  ASSERT_TRUE(out) << out.error().message();
  // Asked only after a transpile, so the second transpiler has had to start its compiler by then.
  EXPECT_TRUE(second.used_code_cache());
  EXPECT_EQ(out->code, "export const x = 1;\n");

  // A damaged cache is refused by V8 and costs only speed.
  korvel::test::write_text_file(cache.path(), "not a code cache");
  TypeScriptTranspiler third(cache_dir);
  EXPECT_TRUE(third.transpile("file:///x.ts", "export const x: number = 1;\n"));
  EXPECT_FALSE(third.used_code_cache());
}

}  // namespace
}  // namespace korvel::script::modules
