#pragma once

// What a script runtime asks of its module loader, in the one vocabulary
// both speak: the loader (script/modules) implements this interface and
// answers with these types. The runtime fetches a whole module graph
// through these calls before it instantiates it (V8's instantiation is
// synchronous). The asynchronous forms let an answer that needs the network
// come later, so the runtime's thread goes on meanwhile and independent
// fetches overlap; the plain forms answer at once, waiting if they must.
// One host serves one runtime, on that runtime's thread only.
//
// `ext:` specifiers never reach the host: the runtime serves the modules of
// its extensions itself.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace korvel::script::js_runtime {

// Why the runtime resolves a specifier.
enum class ResolutionKind {
  MainModule,     // the runtime's own synthetic main module
  StaticImport,   // an import declaration or export-from
  DynamicImport,  // import() and import.meta.resolve
};

enum class ModuleKind {
  JavaScript,  // an ES module
  Json,        // JSON text, the module's default export
};

struct LoadedModule {
  // The URL the module is known under from now on. It differs from the
  // requested URL after a redirect (a package marker URL found at its
  // canonical URL); both then name the same module instance, and
  // `import.meta.url` and stack frames show this one.
  std::string url;
  ModuleKind kind = ModuleKind::JavaScript;
  // JavaScript for `JavaScript` (already transpiled), the JSON text for `Json`.
  std::string code;
  // A JSON source map (version 3) of `code`, when it was produced from
  // another source: error positions are mapped back through it.
  std::optional<std::string> source_map;
};

// The detail of a failed load when the package a module names cannot be had
// here at all (not installed, unknown to the registry, a producer absent):
// a user module that imports it fails alone, and the others load.
class UnavailablePackage final : public ErrorDetail {
 public:
  explicit UnavailablePackage(std::string specifier) : specifier(std::move(specifier)) {}
  std::string specifier;  // "korvel://<owner>/<name>"
};

// Runs work on the runtime's thread at its next turn; callable from any
// thread. Work posted after the runtime is gone is dropped.
using PostToRuntime = std::function<void(std::function<void()>)>;
template <class T>
using Answer = std::function<void(Result<T>)>;

class ModuleHost {
 public:
  virtual ~ModuleHost() = default;

  // The module URL of `specifier` imported from `referrer` (the importing
  // module's URL; empty when there is none). A refusal is a script error:
  // its message becomes the message of the `Error` thrown at the import, or
  // of a `URIError` when the error's kind is ErrorKind::InvalidUrl.
  virtual Result<std::string> resolve(std::string_view specifier, std::string_view referrer,
                                      ResolutionKind kind) = 0;

  // The module behind a URL that `resolve` answered. `referrer` is the URL
  // of the first module that imported it, when there is one.
  virtual Result<LoadedModule> load(std::string_view url, std::optional<std::string_view> referrer) = 0;

  // The same answers, given to `done` on the runtime's thread: before the
  // call returns, or later through `post`. The defaults answer at once.
  virtual void resolve_async(std::string specifier, std::string referrer, ResolutionKind kind, PostToRuntime post,
                             Answer<std::string> done) {
    (void)post;
    done(resolve(specifier, referrer, kind));
  }
  virtual void load_async(std::string url, std::optional<std::string> referrer, PostToRuntime post,
                          Answer<LoadedModule> done) {
    (void)post;
    done(load(url, referrer));
  }

  // The file a require() of a package name means, written in `from_file`
  // (an installed package's file); nothing when the host has no packages
  // to look in, and require() then reports the name as not found.
  virtual std::optional<Result<std::string>> resolve_require(std::string_view specifier, std::string_view from_file) {
    (void)specifier;
    (void)from_file;
    return std::nullopt;
  }
  // Whether `path` is a file of what the host installed (an npm package),
  // which scripts read without a read grant.
  virtual bool installed_file(std::string_view path) const {
    (void)path;
    return false;
  }
};

}  // namespace korvel::script::js_runtime
