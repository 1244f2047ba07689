/*
 * Runs the embedded TypeScript compiler in a V8 isolate of its own and wraps it in plain C++
 * calls. The first call that needs the engine builds it: the compiler's text is compiled, with
 * help from a code cache on disk when V8 accepts one, and a helper script then installs three
 * global functions whose handles are kept. Later calls hand strings to one of these functions and
 * turn the object or JSON string it returns into a Result. Public methods that run JavaScript take
 * mutex_ and start the engine before they enter the _locked methods, which count on both.
 */
#include "script/modules/typescript_transpiler.h"

#include <fmt/format.h>
#include <v8.h>

#include "base/fs.h"
#include "script/modules/module_facts_json.h"
#include "script/modules/module_url.h"
#include "script/package/interop.h"
#include "script/modules/typescript_source.h"
#include "script/js_runtime/v8_platform.h"
#include "script/js_runtime/v8_text.h"

namespace korvel::script::modules {
namespace {

// The compiler's text lives in the program image for its whole life, so V8
// can read it in place.
class EmbeddedSource final : public v8::String::ExternalOneByteStringResource {
 public:
  // V8 reads a one-byte external string as Latin-1, one character for each byte, so this works
  // because the compiler's text is ASCII. A multi-byte UTF-8 character would turn into several
  // wrong ones.
  const char* data() const override { return typescript_source().data(); }
  // Bytes and characters are the same count for ASCII. The zero byte placed after the end label is
  // not part of it.
  size_t length() const override { return typescript_source().size(); }
  // The base class deletes the resource here. This object is a member of Engine and was not
  // allocated by itself, so V8 must leave it alone when the string dies.
  void Dispose() override {}
};

// The settings scripts are transpiled with: the compiler's defaults, but
// output at the language level of the V8 the program links (ES2022: newer
// syntax such as decorators and `using` is lowered rather than left for the
// engine to refuse), ES modules, JSX for the program's widget module, a
// separate map with the source embedded, and comments kept.
constexpr std::string_view kHelper = R"JS((function () {
  const options = {
    target: ts.ScriptTarget.ES2022,
    module: ts.ModuleKind.ESNext,
    jsx: ts.JsxEmit.ReactJSX,
    jsxImportSource: "korvel:widgets",
    sourceMap: true,
    inlineSourceMap: false,
    inlineSources: true,
    removeComments: false,
  };
  globalThis.__korvel_transpile = function (url, fileName, text) {
    const out = ts.transpileModule(text, { fileName, compilerOptions: options, reportDiagnostics: true });
    const errors = (out.diagnostics || []).filter((d) => d.category === ts.DiagnosticCategory.Error);
    if (errors.length > 0) {
      const d = errors[0];
      const message = ts.flattenDiagnosticMessageText(d.messageText, " ").replace(/\.$/, "");
      if (d.file && d.start !== undefined) {
        const at = d.file.getLineAndCharacterOfPosition(d.start);
        return { error: `${message} at ${url}:${at.line + 1}:${at.character + 1}` };
      }
      return { error: `${message} in ${url}` };
    }
    const code = out.outputText.replace(/\n?\/\/# sourceMappingURL=[^\n]*\s*$/, "\n");
    let map = out.sourceMapText;
    if (map !== undefined) {
      const parsed = JSON.parse(map);
      parsed.file = url;
      parsed.sources = [url];
      map = JSON.stringify(parsed);
    }
    return { code, map };
  };

  // What interop handle extraction needs of a module's top level, as plain
  // data with UTF-16 offsets; the rules themselves run in C++.
  const lone = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;
  const valid = (s) => (lone.test(s) ? null : s);
  const scriptKind = (name) =>
    name.endsWith(".tsx") ? ts.ScriptKind.TSX : name.endsWith(".jsx") ? ts.ScriptKind.JSX
      : name.endsWith(".js") ? ts.ScriptKind.JS : ts.ScriptKind.TS;
  globalThis.__korvel_module_facts = function (fileName, text) {
    const sf = ts.createSourceFile(fileName, text, ts.ScriptTarget.ESNext, false, scriptKind(fileName));
    const diagnostics = sf.parseDiagnostics || [];
    if (diagnostics.length > 0) {
      const d = diagnostics[0];
      const at = sf.getLineAndCharacterOfPosition(d.start || 0);
      const message = ts.flattenDiagnosticMessageText(d.messageText, " ").replace(/\.$/, "");
      return JSON.stringify({ error: `${message} at ${at.line + 1}:${at.character + 1}` });
    }
    const span = (n) => [n.getStart(sf), n.end];
    const nameText = (n) => (ts.isIdentifier(n) ? ts.idText(n) : valid(n.text) ?? "");
    const exportedMod = (s) => !!(s.modifiers && s.modifiers.some((m) => m.kind === ts.SyntaxKind.ExportKeyword));
    const imports = [];
    const statements = [];
    for (const s of sf.statements) {
      if (ts.isImportDeclaration(s)) {
        const c = s.importClause;
        if (!c || !ts.isStringLiteral(s.moduleSpecifier)) continue;
        const named = [];
        if (c.namedBindings && ts.isNamedImports(c.namedBindings)) {
          for (const e of c.namedBindings.elements) {
            const imported = e.propertyName
              ? (ts.isIdentifier(e.propertyName) ? ts.idText(e.propertyName) : valid(e.propertyName.text))
              : ts.idText(e.name);
            named.push({ imported, local: ts.idText(e.name), type_only: !!e.isTypeOnly });
          }
        }
        imports.push({ source: valid(s.moduleSpecifier.text), type_only: !!c.isTypeOnly, named });
      } else if (ts.isVariableStatement(s)) {
        const comments = ts.getLeadingCommentRanges(text, s.pos) || [];
        let doc = null;
        if (comments.length > 0) {
          const c = comments[comments.length - 1];
          const body = text.slice(c.pos, c.end);
          if (c.kind === ts.SyntaxKind.MultiLineCommentTrivia && body.startsWith("/**") && body.length >= 5) {
            doc = [c.pos, c.end];
          }
        }
        const declarators = s.declarationList.declarations.map((d) => {
          const out = { name: ts.isIdentifier(d.name) ? ts.idText(d.name) : null, call: null };
          const init = d.initializer;
          if (init && ts.isCallExpression(init) && ts.isIdentifier(init.expression)) {
            const first = init.arguments.length > 0 ? init.arguments[0] : null;
            out.call = {
              callee: ts.idText(init.expression),
              explicit: first && ts.isStringLiteral(first) ? valid(first.text) : null,
              first_arg: first ? first.getStart(sf) : null,
              end: init.end,
              type_arg: init.typeArguments && init.typeArguments.length > 0 ? span(init.typeArguments[0]) : null,
            };
          }
          return out;
        });
        statements.push({ kind: "var", span: span(s), exported: exportedMod(s),
                          decl_start: s.declarationList.getStart(sf), doc, declarators });
      } else if (ts.isExportDeclaration(s) && !s.moduleSpecifier && s.exportClause && ts.isNamedExports(s.exportClause)) {
        const specs = s.exportClause.elements.map((e) => ({
          local: nameText(e.propertyName || e.name), exported: nameText(e.name), span: span(e) }));
        statements.push({ kind: "list", span: span(s), specs });
      } else if (ts.isExportAssignment(s) && !s.isExportEquals) {
        statements.push({ kind: "default", span: span(s),
                          ident: ts.isIdentifier(s.expression) ? ts.idText(s.expression) : null });
      } else if (ts.isInterfaceDeclaration(s) || ts.isTypeAliasDeclaration(s)) {
        const alias = ts.isTypeAliasDeclaration(s);
        const of = alias && ts.isTypeQueryNode(s.type) && ts.isIdentifier(s.type.exprName) ? ts.idText(s.type.exprName) : null;
        statements.push({ kind: "type", span: span(s), name: ts.idText(s.name), exported: exportedMod(s), alias, of });
      }
    }
    return JSON.stringify({ imports, statements });
  };

  // What a module exports, for CommonJS interop: whether it is a script,
  // the names a CommonJS detector finds and the names and re-exports of
  // its ES export items. The file name's extension gives the media type.
  globalThis.__korvel_module_exports = function (fileName, text, url) {
    const ext = (/(\.d\.[mc]?ts|\.[mc]?[jt]sx?|\.json[c5]?)$/.exec(fileName) || [""])[0];
    const kind = ext.endsWith("tsx") ? ts.ScriptKind.TSX : ext.endsWith("jsx") ? ts.ScriptKind.JSX
      : ext.includes("ts") ? ts.ScriptKind.TS : ext.startsWith(".json") ? ts.ScriptKind.JSON : ts.ScriptKind.JS;
    const sf = ts.createSourceFile(fileName, text.charCodeAt(0) === 0xfeff ? text.slice(1) : text,
                                   ts.ScriptTarget.ESNext, true, kind);
    const at = (pos) => { const p = sf.getLineAndCharacterOfPosition(pos); return `${p.line + 1}:${p.character + 1}`; };
    const diagnostics = sf.parseDiagnostics || [];
    if (diagnostics.length > 0) {
      const d = diagnostics[0];
      return JSON.stringify({ error: `${ts.flattenDiagnosticMessageText(d.messageText, " ").replace(/\.$/, "")} at ${url}:${at(d.start || 0)}` });
    }
    const isEsItem = (s) => ts.isImportDeclaration(s) || (ts.isExportDeclaration(s)) ||
      (ts.isExportAssignment(s) && !s.isExportEquals) ||
      (!!s.modifiers && s.modifiers.some((m) => m.kind === ts.SyntaxKind.ExportKeyword));
    const moduleMode = ext === ".mjs" || ext === ".mts" || ext === ".cts" || sf.statements.some(isEsItem) ||
      !!sf.externalModuleIndicator;
    if (ext === ".cjs") {
      const es = sf.statements.find(isEsItem);
      if (es) return JSON.stringify({ error: `Cannot use import or export statement outside a module at ${url}:${at(es.getStart(sf))}` });
    }
    let isScript;
    if (kind === ts.ScriptKind.JS || kind === ts.ScriptKind.JSX) {
      isScript = !moduleMode;
    } else {
      isScript = false;
      for (const s of sf.statements) {
        if (ts.isNamespaceExportDeclaration(s)) continue;
        if (ts.isImportEqualsDeclaration(s) || (ts.isExportAssignment(s) && s.isExportEquals)) { isScript = true; break; }
        if (isEsItem(s)) break;
      }
    }

    // CommonJS detection over the top-level statements.
    const names = new Set();
    const reexports = new Set();
    const unsafe = new Set();
    const propName = (n) => ts.isIdentifier(n) || ts.isPrivateIdentifier(n) ? ts.idText(n)
      : ts.isStringLiteral(n) || ts.isNumericLiteral(n) || ts.isNoSubstitutionTemplateLiteral(n) ? n.text : null;
    const isIdent = (n, name) => n && ts.isIdentifier(n) && ts.idText(n) === name;
    const memberName = (n) => ts.isPropertyAccessExpression(n) ? ts.idText(n.name)
      : ts.isElementAccessExpression(n) && ts.isStringLiteralLike(n.argumentExpression) ? n.argumentExpression.text : null;
    const isModuleExports = (n) => (ts.isPropertyAccessExpression(n) || ts.isElementAccessExpression(n)) &&
      isIdent(n.expression, "module") && memberName(n) === "exports";
    const isExportsObject = (n) => isIdent(n, "exports") || isModuleExports(n);
    const requireOf = (n) => ts.isCallExpression(n) && isIdent(n.expression, "require") && n.arguments.length === 1 &&
      ts.isStringLiteralLike(n.arguments[0]) ? n.arguments[0].text : null;
    // A getter that only reads a binding or a member of one.
    const safeGetter = (body) => {
      if (!body) return false;
      let expr = null;
      if (ts.isBlock(body)) {
        if (body.statements.length !== 1 || !ts.isReturnStatement(body.statements[0])) return false;
        expr = body.statements[0].expression;
      } else {
        expr = body;
      }
      while (expr && (ts.isPropertyAccessExpression(expr) || (ts.isElementAccessExpression(expr) && ts.isStringLiteralLike(expr.argumentExpression)))) expr = expr.expression;
      return !!expr && ts.isIdentifier(expr);
    };
    const fromObjectLiteral = (object) => {
      for (const p of object.properties) {
        if (ts.isSpreadAssignment(p)) {
          const from = requireOf(p.expression);
          if (from !== null) reexports.add(from);
          continue;
        }
        const name = p.name ? propName(p.name) : null;
        if (name === null) continue;
        if (ts.isGetAccessorDeclaration(p)) {
          names.add(name);
          if (!safeGetter(p.body)) unsafe.add(name);
        } else if (!ts.isSetAccessorDeclaration(p)) {
          names.add(name);
        }
      }
    };
    const fromDescriptor = (name, descriptor) => {
      names.add(name);
      if (!ts.isObjectLiteralExpression(descriptor)) return;
      for (const p of descriptor.properties) {
        const key = p.name ? propName(p.name) : null;
        if (key !== "get") continue;
        const fn = ts.isPropertyAssignment(p) ? p.initializer : p;
        const body = fn && (ts.isFunctionExpression(fn) || ts.isArrowFunction(fn) || ts.isMethodDeclaration(fn)) ? fn.body : null;
        if (!safeGetter(body)) unsafe.add(name);
      }
    };
    const expression = (e) => {
      if (!e) return;
      if (ts.isParenthesizedExpression(e)) return expression(e.expression);
      if (ts.isBinaryExpression(e) && e.operatorToken.kind === ts.SyntaxKind.CommaToken) { expression(e.left); expression(e.right); return; }
      if (ts.isBinaryExpression(e) && e.operatorToken.kind === ts.SyntaxKind.EqualsToken) {
        const target = e.left;
        if (isModuleExports(target)) {
          let value = e.right;
          while (ts.isBinaryExpression(value) && value.operatorToken.kind === ts.SyntaxKind.EqualsToken) value = value.right;
          const from = requireOf(value);
          if (from !== null) reexports.add(from);
          else if (ts.isObjectLiteralExpression(value)) fromObjectLiteral(value);
        } else if ((ts.isPropertyAccessExpression(target) || ts.isElementAccessExpression(target)) && isExportsObject(target.expression)) {
          const name = memberName(target);
          if (name !== null) names.add(name);
        }
        expression(e.right);
        return;
      }
      if (ts.isCallExpression(e)) {
        const callee = e.expression;
        const args = e.arguments;
        // Object.defineProperty(exports, "x", { ... })
        if (ts.isPropertyAccessExpression(callee) && isIdent(callee.expression, "Object") && ts.idText(callee.name) === "defineProperty" &&
            args.length >= 3 && isExportsObject(args[0]) && ts.isStringLiteralLike(args[1])) {
          if (args[1].text !== "__esModule") fromDescriptor(args[1].text, args[2]);
          return;
        }
        // __exportStar(require("x"), exports), tslib.__exportStar(...), __export(require("x"))
        const helper = ts.isIdentifier(callee) ? ts.idText(callee) : ts.isPropertyAccessExpression(callee) ? ts.idText(callee.name) : "";
        if ((helper === "__exportStar" || helper === "__export") && args.length >= 1) {
          const from = requireOf(args[0]);
          if (from !== null) reexports.add(from);
          // esbuild: __export(target, { a: () => a, ... })
          if (helper === "__export" && args.length === 2 && ts.isObjectLiteralExpression(args[1])) {
            for (const p of args[1].properties) { const n = p.name ? propName(p.name) : null; if (n !== null) names.add(n); }
          }
          return;
        }
        for (const a of args) expression(a);
      }
    };
    for (const s of sf.statements) {
      if (ts.isExpressionStatement(s)) expression(s.expression);
      else if (ts.isVariableStatement(s)) for (const d of s.declarationList.declarations) expression(d.initializer);
    }
    const cjsExports = [...names].filter((n) => !unsafe.has(n)).sort();
    const cjsReexports = [...reexports].filter((n) => !unsafe.has(n)).sort();

    // ES runtime exports, in source order.
    const esExports = [];
    const esReexports = [];
    const bound = (n, out) => {
      if (ts.isIdentifier(n)) out.push(ts.idText(n));
      else if (ts.isObjectBindingPattern(n) || ts.isArrayBindingPattern(n)) for (const el of n.elements) if (!ts.isOmittedExpression(el)) bound(el.name, out);
    };
    if (!isScript) {
      for (const s of sf.statements) {
        const exported = !!s.modifiers && s.modifiers.some((m) => m.kind === ts.SyntaxKind.ExportKeyword);
        const isDefault = exported && s.modifiers.some((m) => m.kind === ts.SyntaxKind.DefaultKeyword);
        if (ts.isExportAssignment(s)) { if (!s.isExportEquals) esExports.push("default"); continue; }
        if (ts.isExportDeclaration(s)) {
          if (!s.exportClause) { if (s.moduleSpecifier && ts.isStringLiteralLike(s.moduleSpecifier)) esReexports.push(s.moduleSpecifier.text); continue; }
          if (ts.isNamespaceExport(s.exportClause)) { esExports.push(propName(s.exportClause.name) ?? ""); continue; }
          for (const el of s.exportClause.elements) esExports.push(propName(el.name) ?? "");
          continue;
        }
        if (!exported) continue;
        if (isDefault) { esExports.push("default"); continue; }
        if (ts.isVariableStatement(s)) { for (const d of s.declarationList.declarations) bound(d.name, esExports); continue; }
        if ((ts.isClassDeclaration(s) || ts.isFunctionDeclaration(s) || ts.isEnumDeclaration(s)) && s.name) { esExports.push(ts.idText(s.name)); continue; }
        if (ts.isModuleDeclaration(s) && ts.isIdentifier(s.name)) esExports.push(ts.idText(s.name));
      }
    }
    return JSON.stringify({ is_script: isScript, cjs_exports: cjsExports, cjs_reexports: cjsReexports,
                            es_exports: esExports, es_reexports: esReexports });
  };
})();
)JS";

// Exercises the parts of the compiler a real transpile runs, so the code
// cache written after it holds them compiled.
constexpr std::string_view kWarmUpModule = R"TS(import { createWidget, Text } from "korvel:widgets";
interface Point { x: number; y?: string }
enum Kind { A, B }
export class Box<T> { constructor(private readonly value: T) {} get(): T { return this.value; } }
export const view = (p: Point) => <Text value={`${p.x}`}>{p.y ?? Kind.A}</Text>;
export async function f(a: number[]): Promise<number> { for (const x of a) { await x; } return a.length as number; }
)TS";

// The compiler picks its syntax from the file extension, so a fixed name stands in for the URL,
// which may end in a query or have no extension. A type without a case of its own is read as
// module.ts. The real URL travels separately to wherever it is needed for messages and maps.
std::string_view file_name_for(MediaType type) {
  switch (type) {
    case MediaType::Tsx: return "module.tsx";
    case MediaType::Jsx: return "module.jsx";
    case MediaType::Dts: return "module.d.ts";
    case MediaType::JavaScript: return "module.js";
    default: return "module.ts";
  }
}

// Copies a value out of V8 as UTF-8, so the result outlives the handle scope. The explicit length
// keeps text with embedded zero characters whole, and a value that cannot be converted gives an
// empty string.
std::string to_std(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  v8::String::Utf8Value utf8(isolate, value);
  return *utf8 ? std::string(*utf8, utf8.length()) : std::string();
}

// Builds the message while the caller's TryCatch is still in scope. Termination is tested first,
// since it leaves no ordinary exception to print. A call that returned the wrong kind of value
// without throwing ends in "no result", as in "parsing <url> failed: no result".
Error exception_error(v8::Isolate* isolate, const v8::TryCatch& try_catch, std::string_view what) {
  if (try_catch.HasTerminated()) return Error(fmt::format("{}: terminated", what));
  const std::string message = try_catch.HasCaught() ? to_std(isolate, try_catch.Exception()) : "no result";
  return Error(fmt::format("{}: {}", what, message));
}

// The name carries what the cached code depends on: the compiler's version, the first 16
// characters of its digest and the V8 version. Changing one of them leads to another file, so
// programs built with different compilers can share the directory without overwriting each other's
// cache.
std::filesystem::path cache_file(const std::filesystem::path& dir) {
  std::string v8_version = v8::V8::GetVersion();
  // Keeps path separators and other special characters out of the file name. A version written
  // 1.2.3-x+4 becomes 1.2.3_x_4.
  for (char& c : v8_version) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.')) c = '_';
  }
  return dir / fmt::format("typescript-{}-{}-v8-{}.codecache", typescript_version(),
                           typescript_source_digest().substr(0, 16), v8_version);
}

}  // namespace

// One isolate with the compiler loaded, and handles to the functions the helper script installed.
// start_locked fills it in completely before storing it in engine_, so the other methods need not
// test the single handles.
struct TypeScriptTranspiler::Engine {
  EmbeddedSource source;  // outlives the isolate, which reads it in place
  // The isolate is given a bare pointer to this, so it has to live until Dispose. It does, because
  // the destructor's body runs before the members are destroyed.
  std::unique_ptr<v8::ArrayBuffer::Allocator> allocator;
  v8::Isolate* isolate = nullptr;
  // Persistent handles, since the local ones end with the handle scope of the call that made them.
  // They belong to the isolate and have to be reset before it is disposed of.
  v8::Global<v8::Context> context;
  v8::Global<v8::Function> transpile;
  v8::Global<v8::Function> facts;
  v8::Global<v8::Function> exports;
  // True when a cache file was read and V8 did not reject it. When false, start_locked writes a
  // new cache if a directory was given.
  bool cache_accepted = false;

  ~Engine() {
    // There is nothing to release when the isolate was not created.
    if (!isolate) return;
    {
      // The inner block ends the Locker before Dispose runs. Its destructor still uses the
      // isolate, so it must not outlast it.
      v8::Locker locker(isolate);
      transpile.Reset();
      facts.Reset();
      exports.Reset();
      context.Reset();
    }
    // Comes last, after every handle has been reset and the lock given up. Only then do the
    // allocator and the source text, which the isolate was using, go away with the members.
    isolate->Dispose();
  }
};

// Stores the directory and does no V8 work, so constructing one costs little. An empty path turns
// the code cache off, both reading and writing.
TypeScriptTranspiler::TypeScriptTranspiler(std::filesystem::path cache_dir) : cache_dir_(std::move(cache_dir)) {}

// Placed after Engine's definition, because destroying engine_ needs the complete type.
TypeScriptTranspiler::~TypeScriptTranspiler() = default;

// Lets a caller pay for start-up ahead of the first transpile. Calling it again, or after another
// method has started the engine, does no further work.
Status TypeScriptTranspiler::warm_up() {
  std::lock_guard lock(mutex_);
  return start_locked();
}

// Also answers false before the engine has started and after a failed start, so a false does not
// prove that a cache was refused.
bool TypeScriptTranspiler::used_code_cache() const {
  std::lock_guard lock(mutex_);
  return engine_ && engine_->cache_accepted;
}

// Needs mutex_ held. Builds the engine in a local variable and stores it in engine_ once the
// compiler and all three helper functions are in place, so a failure at an earlier step leaves
// engine_ empty and the half-built engine is torn down on return.
Status TypeScriptTranspiler::start_locked() {
  if (engine_) return {};
  // The first failure is remembered and handed to later callers at once. Start-up is not tried
  // again for the life of this object.
  if (start_error_) return std::unexpected(*start_error_);
  // V8 needs its platform before the first isolate can be created.
  js_runtime::ensure_v8_platform();
  auto engine = std::make_unique<Engine>();
  engine->allocator.reset(v8::ArrayBuffer::Allocator::NewDefaultAllocator());
  v8::Isolate::CreateParams params;
  params.array_buffer_allocator = engine->allocator.get();
  engine->isolate = v8::Isolate::New(params);
  v8::Isolate* isolate = engine->isolate;

  // These scopes are declared after `engine`, so an early return unwinds them first and releases
  // the lock before ~Engine takes its own and disposes of the isolate. Moving `engine` below them
  // would dispose of an isolate that is still entered.
  v8::Locker locker(isolate);
  v8::Isolate::Scope isolate_scope(isolate);
  v8::HandleScope handles(isolate);
  v8::Local<v8::Context> context = v8::Context::New(isolate);
  v8::Context::Scope context_scope(context);
  // Stands before the first compile so that `fail` can read what any of the steps below threw.
  v8::TryCatch try_catch(isolate);
  // Turns the pending exception into the start-up error. It keeps one copy in start_error_ for
  // later calls and returns the other.
  const auto fail = [&](std::string_view what) -> Status {
    Error error = exception_error(isolate, try_catch, what).context("failed to start the TypeScript compiler");
    start_error_ = error;
    return std::unexpected(std::move(error));
  };

  // Has to outlive `source` below: CachedData points into these bytes and does not copy them.
  std::string cached_bytes;
  const std::filesystem::path cache_path = cache_dir_.empty() ? std::filesystem::path() : cache_file(cache_dir_);
  if (!cache_path.empty()) {
    // A file that is missing and one that cannot be read are treated alike. The bytes stay empty
    // and the compiler is compiled from its text.
    if (auto read = read_file_if_exists(cache_path); read && *read) cached_bytes = std::move(**read);
  }
  // Makes a string over the embedded text without copying it to the V8 heap. The resource lives in
  // Engine and not on this stack frame because V8 may read the text long after this call, for
  // example to compile a function on its first use.
  v8::Local<v8::String> source_text = v8::String::NewExternalOneByte(isolate, &engine->source).ToLocalChecked();
  v8::ScriptOrigin origin(isolate, js_runtime::v8_text(isolate, "typescript.js"));
  // `source` takes ownership of the CachedData object made here, though not of the bytes behind
  // it.
  v8::ScriptCompiler::Source source(
      source_text, origin,
      cached_bytes.empty() ? nullptr
                           : new v8::ScriptCompiler::CachedData(reinterpret_cast<const uint8_t*>(cached_bytes.data()),
                                                                static_cast<int>(cached_bytes.size())));
  // Consuming a cache is valid only when cached data was passed, so both choices hang on the same
  // test of cached_bytes.
  const auto options =
      cached_bytes.empty() ? v8::ScriptCompiler::kNoCompileOptions : v8::ScriptCompiler::kConsumeCodeCache;
  v8::Local<v8::Script> script;
  // A rejected cache is no failure here. V8 then compiles from the text and marks the data as
  // rejected.
  if (!v8::ScriptCompiler::Compile(context, &source, options).ToLocal(&script)) return fail("compiling typescript.js");
  // The rejected flag means something only after Compile has run. Testing for empty bytes first
  // also matters, since without them there is no cached data and GetCachedData returns null.
  engine->cache_accepted = !cached_bytes.empty() && !source.GetCachedData()->rejected;
  // Running the script defines the global `ts`. The helper below reads it as soon as it runs, to
  // build its options, so the order of the two is fixed.
  if (script->Run(context).IsEmpty()) return fail("running typescript.js");

  v8::Local<v8::Script> helper;
  v8::Local<v8::String> helper_text = js_runtime::v8_text_or_empty(isolate, kHelper);
  if (!v8::Script::Compile(context, helper_text).ToLocal(&helper) || helper->Run(context).IsEmpty()) {
    return fail("installing the transpile helper");
  }
  v8::Local<v8::Value> function;
  // The helper leaves its functions on the global object. They are looked up once, and one that is
  // missing or is not a function stops the start here, so later calls can use the handles without
  // a check.
  if (!context->Global()->Get(context, js_runtime::v8_text(isolate, "__korvel_transpile")).ToLocal(&function) ||
      !function->IsFunction()) {
    return fail("finding the transpile helper");
  }
  v8::Local<v8::Value> facts;
  if (!context->Global()->Get(context, js_runtime::v8_text(isolate, "__korvel_module_facts")).ToLocal(&facts) ||
      !facts->IsFunction()) {
    return fail("finding the module parser");
  }
  v8::Local<v8::Value> exports;
  if (!context->Global()->Get(context, js_runtime::v8_text(isolate, "__korvel_module_exports")).ToLocal(&exports) ||
      !exports->IsFunction()) {
    return fail("finding the export analyser");
  }
  // The locals above die with `handles` at the end of this call. Globals keep the context and the
  // functions alive for the calls that follow.
  engine->exports.Reset(isolate, exports.As<v8::Function>());
  engine->context.Reset(isolate, context);
  engine->transpile.Reset(isolate, function.As<v8::Function>());
  engine->facts.Reset(isolate, facts.As<v8::Function>());
  // Must come before the warm-up below, because transpile_locked reaches the isolate and its
  // handles through engine_.
  engine_ = std::move(engine);

  // Entered when there was no cache file or V8 refused it; an accepted one is left as it is. The
  // warm-up enters the isolate a second time from the same thread, which a Locker allows. Its
  // result is dropped, so a failed warm-up does not fail the start.
  if (!cache_path.empty() && !engine_->cache_accepted) {
    // A first transpile compiles the functions the compiler runs lazily, so
    // the cache written afterwards holds them too. A cache that cannot be
    // written only costs the next start-up its speed.
    (void)transpile_locked("file:///korvel-warm-up.tsx", file_name_for(MediaType::Tsx), kWarmUpModule);
    // The cache is made from the unbound script, which is not tied to a context. The caller owns
    // the returned data, hence the unique_ptr.
    std::unique_ptr<v8::ScriptCompiler::CachedData> data(
        v8::ScriptCompiler::CreateCodeCache(script->GetUnboundScript()));
    if (data && data->length > 0) {
      std::error_code ec;
      // The error code overload keeps a failure from throwing. A directory that could not be made
      // ends in a failed write, and that result is dropped as well.
      std::filesystem::create_directories(cache_dir_, ec);
      (void)write_file_atomic(cache_path,
                              std::string_view(reinterpret_cast<const char*>(data->data), data->length), 0600);
    }
  }
  // Reached whatever became of the cache: by now the engine works, and used_code_cache still
  // reports how it was started.
  return {};
}

// Two passes may run over one module. When the text may declare interop handles it is parsed
// first, so that names can be written into it, and the changed text is what gets transpiled.
// Otherwise the text is transpiled as given.
Result<TranspileOutput> TypeScriptTranspiler::transpile(std::string_view url, std::string_view text) {
  const MediaType type = media_type_of(url);
  // Answered before the lock is taken, so a module that needs no transpile neither waits for
  // another one nor starts the engine. Its text is copied out as it is, with no source map.
  if (!needs_transpile(type)) return TranspileOutput{std::string(text), std::nullopt};
  std::lock_guard lock(mutex_);
  if (auto started = start_locked(); !started) return std::unexpected(started.error());
  // Spares the extra parse for text that fails this test.
  if (package::may_declare_handles(text)) {
    // A module that does not parse is left to the transpile to report.
    if (auto facts = parse_locked(url, text)) {
      // The positions in the facts refer to the text that was parsed, so injection must be given
      // that same text. When it has nothing to offer, control falls through to the plain transpile
      // below.
      if (auto named = package::inject_handle_names(*facts, text)) return transpile_locked(url, file_name_for(type), *named);
    }
  }
  // The URL is what diagnostics and the map show, while the file name does no more than select the
  // syntax.
  return transpile_locked(url, file_name_for(type), text);
}

// Starts the engine if needed and leaves the rest to parse_locked. Unlike transpile, it does not
// test the media type first, so plain JavaScript is parsed too.
Result<package::ModuleFacts> TypeScriptTranspiler::parse_module(std::string_view url, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (auto started = start_locked(); !started) return std::unexpected(started.error());
  return parse_locked(url, text);
}

// Needs mutex_ held and the engine started; transpile and parse_module see to both. It calls the
// facts helper, which answers with a JSON string, and rebuilds the C++ facts from that string.
Result<package::ModuleFacts> TypeScriptTranspiler::parse_locked(std::string_view url, std::string_view text) {
  v8::Isolate* isolate = engine_->isolate;
  v8::Locker locker(isolate);
  v8::Isolate::Scope isolate_scope(isolate);
  v8::HandleScope handles(isolate);
  v8::Local<v8::Context> context = engine_->context.Get(isolate);
  v8::Context::Scope context_scope(context);
  v8::TryCatch try_catch(isolate);
  // The limit counts UTF-16 units while size() counts UTF-8 bytes. Text in UTF-8 has at least as
  // many bytes as units, so what passes here fits, and some non-ASCII text just under V8's limit
  // is refused as well.
  if (text.size() > static_cast<std::size_t>(v8::String::kMaxLength)) {
    return make_error(fmt::format("{} is too large to parse", url));
  }
  // The order follows the helper's parameters: file name, then text. The transpile helper differs
  // and takes the URL first.
  v8::Local<v8::Value> args[] = {js_runtime::v8_text_or_empty(isolate, file_name_for(media_type_of(url))),
                                 js_runtime::v8_text_or_empty(isolate, text)};
  v8::Local<v8::Value> result;
  // An empty result means that the helper threw. A syntax error in the module does not end up
  // here, as the helper returns it as a JSON string.
  if (!engine_->facts.Get(isolate)->Call(context, v8::Undefined(isolate), 2, args).ToLocal(&result) ||
      !result->IsString()) {
    return std::unexpected(exception_error(isolate, try_catch, fmt::format("parsing {} failed", url)));
  }
  return module_facts_from_json(to_std(isolate, result), text);
}

// The file name the parser sees: the URL's own extension decides the media type.
static std::string analysis_file_name(std::string_view url) {
  // Cuts off the query and fragment, so that a dot or slash inside them cannot be taken for part
  // of the path. When there is neither, find_first_of gives npos and substr keeps the whole URL.
  std::string_view path = url.substr(0, url.find_first_of("?#"));
  path = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  // The first match wins, so the declaration endings have to precede the shorter ones. With .ts
  // ahead of .d.ts, b.d.ts would come out as module.ts.
  for (std::string_view ext : {".d.mts", ".d.cts", ".d.ts", ".mjs", ".cjs", ".mts", ".cts", ".tsx", ".jsx", ".ts",
                               ".json", ".js"}) {
    // Unlike file_name_for, this keeps .mjs, .cjs, .mts and .cts apart. The export helper depends
    // on it: .mjs makes a file a module whatever it contains, and .cjs turns an import or export
    // statement into an error.
    if (path.ends_with(ext)) return fmt::format("module{}", ext);
  }
  // A URL without a known extension is analysed as JavaScript, where file_name_for would fall back
  // to TypeScript.
  return "module.js";
}

// Returns the helper's JSON untouched. A syntax error in the module is therefore a successful
// Result whose JSON has an `error` field, and the caller has to look for it. A failed Result means
// that the engine did not start, the text was too large or the helper itself broke.
Result<std::string> TypeScriptTranspiler::export_facts(std::string_view url, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (auto started = start_locked(); !started) return std::unexpected(started.error());
  // engine_ may be dereferenced here because start_locked has just succeeded under the same lock.
  return call_helper_locked(engine_->exports, url, analysis_file_name(url), text);
}

// Calls a helper that takes file name, text and URL and answers with a string. Needs mutex_ held
// and a started engine, and `helper` must be a function of that engine's isolate. The string is
// passed on without being read.
Result<std::string> TypeScriptTranspiler::call_helper_locked(const v8::Global<v8::Function>& helper, std::string_view url,
                                                             std::string_view file_name, std::string_view text) {
  v8::Isolate* isolate = engine_->isolate;
  v8::Locker locker(isolate);
  v8::Isolate::Scope isolate_scope(isolate);
  v8::HandleScope handles(isolate);
  v8::Local<v8::Context> context = engine_->context.Get(isolate);
  v8::Context::Scope context_scope(context);
  v8::TryCatch try_catch(isolate);
  // The same byte count test as in parse_locked, made before a V8 string is built from the text.
  if (text.size() > static_cast<std::size_t>(v8::String::kMaxLength)) {
    return make_error(fmt::format("{} is too large to parse", url));
  }
  // The URL comes last and serves the helper's error messages, while the file name in front
  // decides how the text is parsed.
  v8::Local<v8::Value> args[] = {js_runtime::v8_text_or_empty(isolate, file_name), js_runtime::v8_text_or_empty(isolate, text),
                                 js_runtime::v8_text_or_empty(isolate, url)};
  v8::Local<v8::Value> result;
  if (!helper.Get(isolate)->Call(context, v8::Undefined(isolate), 3, args).ToLocal(&result) || !result->IsString()) {
    return std::unexpected(exception_error(isolate, try_catch, fmt::format("parsing {} failed", url)));
  }
  // Copied into a std::string while the handle scope is still open, since `result` is gone after
  // the return.
  return to_std(isolate, result);
}

// The name is not examined for a media type, so text saved under a name without an extension is
// still compiled as TypeScript. JSX is not accepted, as the file name is module.ts. The step that
// writes handle names into the text is left out as well.
Result<TranspileOutput> TypeScriptTranspiler::transpile_typescript(std::string_view name, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (auto started = start_locked(); !started) return std::unexpected(started.error());
  return transpile_locked(name, file_name_for(MediaType::TypeScript), text);
}

// Takes the same mutex as the transpiles, so a collection waits for a running one and holds up the
// next.
void TypeScriptTranspiler::release_garbage() {
  std::lock_guard lock(mutex_);
  // An engine that was not started has left nothing behind, and starting one just to clean it
  // would waste the work.
  if (!engine_ || engine_->isolate == nullptr) return;
  // The isolate has to be locked and entered by this thread before it may be told to collect.
  v8::Locker locker(engine_->isolate);
  v8::Isolate::Scope isolate_scope(engine_->isolate);
  // Asks V8 to free all the memory it can. The context and the helper functions are held by Global
  // handles and survive, so the next transpile needs no new start.
  engine_->isolate->LowMemoryNotification();
}

// The step that transpile, transpile_typescript and the warm-up in start_locked share. It needs
// mutex_ held and engine_ set. `url` is the name shown to people and `file_name` the one the
// compiler sees; they may differ freely.
Result<TranspileOutput> TypeScriptTranspiler::transpile_locked(std::string_view url, std::string_view file_name,
                                                               std::string_view text) {
  v8::Isolate* isolate = engine_->isolate;
  v8::Locker locker(isolate);
  v8::Isolate::Scope isolate_scope(isolate);
  v8::HandleScope handles(isolate);
  v8::Local<v8::Context> context = engine_->context.Get(isolate);
  v8::Context::Scope context_scope(context);
  v8::TryCatch try_catch(isolate);
  const auto string = [&](std::string_view s) { return js_runtime::v8_text_or_empty(isolate, s); };
  if (text.size() > static_cast<std::size_t>(v8::String::kMaxLength)) {
    return make_error(fmt::format("{} is too large to transpile", url));
  }
  // URL first, then file name and text, as __korvel_transpile declares its parameters. All three
  // are strings, so a swapped pair would go unnoticed until the output was wrong.
  v8::Local<v8::Value> args[] = {string(url), string(file_name), string(text)};
  v8::Local<v8::Value> result;
  // Covers the compiler throwing or giving back something other than an object. Errors it found in
  // the module come in a normal object and are handled further down.
  if (!engine_->transpile.Get(isolate)->Call(context, v8::Undefined(isolate), 3, args).ToLocal(&result) ||
      !result->IsObject()) {
    return std::unexpected(exception_error(isolate, try_catch, fmt::format("transpiling {} failed", url)));
  }
  auto object = result.As<v8::Object>();
  // Reads one property of the answer. A read that fails gives undefined, which the type tests
  // below take as an absent field.
  const auto field = [&](const char* name) -> v8::Local<v8::Value> {
    v8::Local<v8::Value> value;
    if (!object->Get(context, js_runtime::v8_text_or_empty(isolate, name)).ToLocal(&value)) {
      return v8::Undefined(isolate);
    }
    return value;
  };
  // Looked at before the code, because an answer with an error has no code or map. The message
  // already names the URL, and the position where there is one, so it is passed on without more
  // context.
  if (auto error = field("error"); error->IsString()) return make_error(to_std(isolate, error));
  TranspileOutput output;
  output.code = to_std(isolate, field("code"));
  // The helper leaves the map undefined when the compiler made none, and source_map then stays
  // empty.
  if (auto map = field("map"); map->IsString()) output.source_map = to_std(isolate, map);
  return output;
}

// Gives the whole process one transpiler, so the compiler is loaded once however many callers
// there are. The directory of the first call is the one used; later calls get the same object and
// their argument has no effect.
std::shared_ptr<TypeScriptTranspiler> shared_typescript_transpiler(const std::filesystem::path& cache_dir) {
  static std::mutex mutex;
  // Holds a reference of its own, so the engine stays loaded after the last caller has let go of
  // its pointer.
  static std::shared_ptr<TypeScriptTranspiler> instance;
  std::lock_guard lock(mutex);
  // Just the object is made under this lock. Loading the compiler is left to its first use and
  // runs under the object's own mutex, so a slow start does not block callers that merely want the
  // pointer.
  if (!instance) instance = std::make_shared<TypeScriptTranspiler>(cache_dir);
  return instance;
}

}  // namespace korvel::script::modules
