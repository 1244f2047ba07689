/*
 * Turns TypeScript sources into declaration files by running the compiler inside a script runtime.
 * generate_declarations() merges the inputs into one JSON text and passes it to the calling
 * thread's Generator, started on first use. Starting loads the compiler and its libraries into the
 * runtime's globals; each call then sets the input global and evaluates the driver, which returns
 * a JSON string that read_output() checks and unpacks. State between calls lives in those globals,
 * so the loading stages must come before any driver run.
 */
#include "script/dts/declaration_generator.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include <fmt/format.h>
#include <v8.h>

#include "base/json/json_strict.h"
#include "script/dts/typescript_libs.h"
#include "script/js_runtime/script_runtime.h"
#include "script/modules/typescript_source.h"

namespace korvel::script::dts {
namespace {

// The driver puts a "/" before it, giving "/lib.esnext.full.d.ts", and that must match a name from
// typescript_libs() or the host finds no default library.
constexpr std::string_view kDefaultLib = "lib.esnext.full.d.ts";

// What the compiler text expects of a CommonJS environment.
constexpr std::string_view kShim = R"JS(
globalThis.module = { exports: {} };
globalThis.exports = globalThis.module.exports;
if (typeof globalThis.process === "undefined") {
  globalThis.process = { argv: [], env: {}, platform: "linux", cwd: () => "/", nextTick: (f, ...a) => f(...a) };
}
if (typeof globalThis.console === "undefined") {
  const quiet = () => {};
  globalThis.console = { log: quiet, error: quiet, warn: quiet, info: quiet, debug: quiet };
}
)JS";

// Runs after the compiler text and accepts it either way it may arrive: through module.exports,
// which the shim set up, or as a global ts. A throw here makes start() fail, so the driver can
// rely on ts.createProgram.
constexpr std::string_view kBind = R"JS(
if (module.exports && typeof module.exports.createProgram === "function") globalThis.ts = module.exports;
if (typeof globalThis.ts === "undefined" || typeof ts.createProgram !== "function") {
  throw new Error("failed to load the embedded TypeScript compiler");
}
)JS";

// The emit over an in-memory file table. Library files are parsed once per
// runtime and their source files reused by later calls, which is most of
// what makes a second call cheap.
constexpr std::string_view kDriver = R"JS((function () {
  const input = globalThis.__KORVEL_DTS_INPUT;
  const libs = globalThis.__KORVEL_DTS_LIBS;
  const parsed = globalThis.__KORVEL_DTS_PARSED || (globalThis.__KORVEL_DTS_PARSED = new Map());
  const files = new Map();
  for (const name of Object.keys(libs)) files.set("/" + name, { text: libs[name], lib: true });
  for (const name of Object.keys(input.sources)) files.set("/" + name, { text: input.sources[name], lib: false });
  const options = {
    declaration: true,
    emitDeclarationOnly: true,
    skipLibCheck: true,
    strict: true,
    target: ts.ScriptTarget.ESNext,
    module: ts.ModuleKind.ESNext,
    moduleResolution: ts.ModuleResolutionKind.Bundler,
    allowImportingTsExtensions: true,
    resolveJsonModule: true,
    jsx: ts.JsxEmit.ReactJSX,
    jsxImportSource: "korvel:widgets",
  };
  const emitted = {};
  const host = {
    getSourceFile(fileName) {
      const file = files.get(fileName);
      if (!file) return undefined;
      if (file.lib && parsed.has(fileName)) return parsed.get(fileName);
      const sf = ts.createSourceFile(fileName, file.text, ts.ScriptTarget.ESNext, true);
      if (file.lib) parsed.set(fileName, sf);
      return sf;
    },
    writeFile: (name, text) => { emitted[name.replace(/^\//, "")] = text; },
    getDefaultLibFileName: () => "/" + input.defaultLib,
    getDefaultLibLocation: () => "/",
    getCurrentDirectory: () => "/",
    getDirectories: () => [],
    getCanonicalFileName: (name) => name,
    useCaseSensitiveFileNames: () => true,
    getNewLine: () => "\n",
    fileExists: (name) => files.has(name),
    readFile: (name) => (files.has(name) ? files.get(name).text : undefined),
  };
  const program = ts.createProgram({ rootNames: input.rootNames.map((n) => "/" + n), options, host });
  const flat = (d) => ts.flattenDiagnosticMessageText(d.messageText, "\n");
  const diagnostics = ts.getPreEmitDiagnostics(program).map(flat);
  const result = program.emit();
  for (const d of result.diagnostics) diagnostics.push(flat(d));
  return JSON.stringify({ files: emitted, diagnostics });
})())JS";

// Copies by length, so a NUL inside the text does not cut it short; a value V8 cannot convert
// gives an empty string.
std::string value_text(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  v8::String::Utf8Value utf8(isolate, value);
  return *utf8 ? std::string(*utf8, utf8.length()) : std::string();
}

// A private working folder: mkdtemp makes it 0700 under a name nobody can
// guess ahead. Removed with its content when the generator ends.
class WorkDir {
 public:
  static Result<std::unique_ptr<WorkDir>> create() {
    std::error_code ec;
    const auto tmp = std::filesystem::temp_directory_path(ec);
    if (ec) return make_error(fmt::format("no temporary directory: {}", ec.message()));
    // mkdtemp rewrites the six X's in place, so the text must be a mutable string, and after
    // success it holds the folder's real name, for example korvel-dts-4711-a1B2c3 for process
    // 4711.
    std::string pattern = (tmp / fmt::format("korvel-dts-{}-XXXXXX", ::getpid())).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      return make_error(fmt::format("create dts working folder {}: {}", pattern, std::strerror(errno)));
    }
    return std::unique_ptr<WorkDir>(new WorkDir(pattern));
  }
  ~WorkDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit WorkDir(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// Pairs one runtime with the folder it works in. The constructor is private, so an instance handed
// out by start() has the compiler loaded already and can serve repeated generate() calls.
class Generator {
 public:
  static Result<std::unique_ptr<Generator>> start() {
    auto dir = WorkDir::create();
    if (!dir) return make_error("construct dts generator runtime", std::move(dir.error()));
    js_runtime::ScriptRuntimeOptions options;
    options.data_dir = (*dir)->path();
    // The compiler runs for seconds on a large package; nothing here is a
    // user's script that could hang a session.
    options.limits.call = std::chrono::minutes(5);
    options.limits.loading = std::chrono::minutes(5);
    auto runtime = js_runtime::ScriptRuntime::create(std::move(options));
    if (!runtime) return make_error("construct dts generator runtime", std::move(runtime.error()));
    auto generator = std::unique_ptr<Generator>(new Generator(std::move(*dir), std::move(*runtime)));
    Json libs = Json::object();
    for (const auto& [name, text] : typescript_libs()) libs[std::string(name)] = std::string(text);
    // A JSON object is also a JavaScript expression, so the text can be assigned as it stands. The
    // string must outlive the loop below, since stages keeps only a view of it.
    const std::string libs_script = fmt::format("globalThis.__KORVEL_DTS_LIBS = {};", dump_json(libs));
    // The order matters: the compiler text needs the shim's module object, and the bind stage
    // inspects what the compiler left there.
    const std::pair<std::string_view, std::string_view> stages[] = {
        {"[korvel:dts:shim]", kShim},
        {"[korvel:dts:typescript]", modules::typescript_source()},
        {"[korvel:dts:bind]", kBind},
        {"[korvel:dts:libs]", libs_script},
    };
    // Matched to stages by index, so both arrays must change together.
    const char* stage_errors[] = {"dts shim", "load typescript.js", "bind ts", "set dts libs"};
    for (std::size_t i = 0; i < std::size(stages); ++i) {
      if (auto st = generator->run(stages[i].second, stages[i].first); !st) {
        return make_error(stage_errors[i], std::move(st.error()));
      }
    }
    return generator;
  }

  // The driver is evaluated anew on each call and the input global is replaced whole, so sources
  // of an earlier call do not mix with these, while the parsed library files carry over.
  Result<GeneratedDeclarations> generate(const std::string& input_json) {
    if (auto st = run(fmt::format("globalThis.__KORVEL_DTS_INPUT = {};", input_json), "[korvel:dts:input]"); !st) {
      return make_error("set dts input", std::move(st.error()));
    }
    // Filled while the scope is open, since a local V8 handle must not outlive its handle scope;
    // the parsing below works on this copy and needs no runtime.
    std::string output;
    {
      js_runtime::ScriptRuntime::Scope scope(*runtime_);
      auto value = runtime_->evaluate(scope, kDriver, "[korvel:dts:driver]");
      if (!value) return make_error("run dts driver", std::move(value.error()));
      if (!(*value)->IsString()) return make_error("read dts driver output");
      output = value_text(scope.isolate(), *value);
    }
    auto parsed = read_output(output);
    if (!parsed) return make_error("parse dts driver output", std::move(parsed.error()));
    return parsed;
  }

 private:
  Generator(std::unique_ptr<WorkDir> dir, std::unique_ptr<js_runtime::ScriptRuntime> runtime)
      : dir_(std::move(dir)), runtime_(std::move(runtime)) {}

  Status run(std::string_view code, std::string_view name) {
    js_runtime::ScriptRuntime::Scope scope(*runtime_);
    auto value = runtime_->evaluate(scope, code, name);
    if (!value) return std::unexpected(std::move(value.error()));
    return {};
  }

  // Takes the whole output or nothing: a missing field, a wrong type or one entry that is not text
  // makes an error instead of a partial result.
  static Result<GeneratedDeclarations> read_output(std::string_view text) {
    auto json = parse_json(text);
    if (!json) return std::unexpected(std::move(json.error()));
    if (!json->is_object()) return make_error("expected an object");
    const auto files = json->find("files");
    const auto diagnostics = json->find("diagnostics");
    if (files == json->end()) return make_error("missing field `files`");
    if (diagnostics == json->end()) return make_error("missing field `diagnostics`");
    if (!files->is_object() || !diagnostics->is_array()) return make_error("invalid type of `files` or `diagnostics`");
    GeneratedDeclarations out;
    for (const auto& [name, body] : files->items()) {
      if (!body.is_string()) return make_error(fmt::format("file {} is not text", name));
      out.files.emplace(name, body.get<std::string>());
    }
    for (const auto& d : *diagnostics) {
      if (!d.is_string()) return make_error("a diagnostic is not text");
      out.diagnostics.push_back(d.get<std::string>());
    }
    return out;
  }

  // Declared first so it is removed after the runtime that uses it.
  std::unique_ptr<WorkDir> dir_;
  std::unique_ptr<js_runtime::ScriptRuntime> runtime_;
};

}  // namespace

Result<GeneratedDeclarations> generate_declarations(const FileTexts& sources, const FileTexts& overrides) {
  FileTexts all = sources;
  // With a.ts and b.ts in sources and b.ts and c.ts in overrides, the merged map holds a.ts from
  // the first and b.ts and c.ts from the second.
  for (const auto& [name, text] : overrides) all.insert_or_assign(name, text);
  Json input = Json::object();
  Json texts = Json::object();
  Json roots = Json::array();
  // Each file becomes a root, so a module nothing imports is compiled too. The map's order makes
  // the root names sorted, whatever order the caller added them in.
  for (const auto& [name, text] : all) {
    texts[name] = text;
    roots.push_back(name);
  }
  input["sources"] = std::move(texts);
  input["rootNames"] = std::move(roots);
  input["defaultLib"] = std::string(kDefaultLib);
  std::string input_json;
  // A throw while serializing becomes an error before the warm generator is touched, so that one
  // stays usable for the next call.
  try {
    input_json = dump_json(input);
  } catch (const std::exception& e) {
    return make_error("serialize dts generator input", Error(e.what()));
  }

  // One warmed generator per worker thread; a failed one is dropped so the
  // next call starts afresh.
  thread_local std::unique_ptr<Generator> warm;
  if (!warm) {
    auto started = Generator::start();
    if (!started) return std::unexpected(std::move(started.error()));
    warm = std::move(*started);
  }
  auto result = warm->generate(input_json);
  // Type errors are diagnostics inside a good result and keep the generator; an error of the run
  // itself, such as unreadable driver output, drops it together with its folder and parsed
  // libraries.
  if (!result) warm.reset();
  return result;
}

}  // namespace korvel::script::dts
